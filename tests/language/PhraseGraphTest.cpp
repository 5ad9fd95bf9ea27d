// The recogniser's word graph: exactly the phrases it was built from, with shared words merged.

#include "language/PhraseGraph.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrola::test {
namespace {

using Phrases = std::vector<QStringList>;

QStringList words(const char* text) {
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// Every word sequence from the start state to the final one.
void walk(const PhraseGraph& graph, int state, QStringList& path, std::set<QStringList>& out) {
    for (const PhraseGraph::Arc& arc : graph.arcs) {
        if (arc.from != state) {
            continue;
        }
        path.append(arc.word);
        if (arc.to == PhraseGraph::final) {
            out.insert(path);
        } else {
            walk(graph, arc.to, path, out);
        }
        path.removeLast();
    }
}

std::set<QStringList> paths(const PhraseGraph& graph) {
    std::set<QStringList> out;
    QStringList path;
    walk(graph, PhraseGraph::start, path, out);
    return out;
}

TEST(PhraseGraph, SaysExactlyThePhrasesItWasBuiltFrom) {
    const std::vector<std::vector<const char*>> cases = {
        {"open calculator", "close calculator", "open files", "close files"},
        {"cancel", "cancel that", "cancel that now"}, // a phrase that begins another
        {"show my notes", "show notes", "my notes"},
        {"lock the screen", "lock the screen"}, // said twice
        {"start the backup", "stop the backup", "start the music"},
        {"never mind"},
    };
    for (const auto& texts : cases) {
        Phrases phrases;
        std::set<QStringList> expected;
        for (const char* text : texts) {
            phrases.push_back(words(text));
            expected.insert(words(text));
        }
        const PhraseGraph graph = PhraseGraph::build(phrases);
        EXPECT_EQ(paths(graph), expected) << texts.front();
        for (const PhraseGraph::Arc& arc : graph.arcs) {
            EXPECT_NE(arc.from, PhraseGraph::final) << texts.front();
            EXPECT_LT(arc.to, graph.states) << texts.front();
        }
    }
}

TEST(PhraseGraph, EveryVerbLeadsIntoOneStateThatEveryNameLeavesFrom) {
    Phrases phrases;
    for (const char* verb : {"open", "launch", "switch to", "close"}) {
        for (const char* name : {"calculator", "text editor", "files"}) {
            phrases.push_back(words(verb) + words(name));
        }
    }
    const PhraseGraph graph = PhraseGraph::build(phrases);
    // start, final, after a verb, after "switch", after "text"
    EXPECT_EQ(graph.states, 5);
    // open, launch, switch, to, close; calculator, text, editor, files
    EXPECT_EQ(graph.arcs.size(), 9U);
    EXPECT_EQ(paths(graph).size(), phrases.size());
}

TEST(PhraseGraph, NothingToSayIsAGraphWithoutWords) {
    const PhraseGraph graph = PhraseGraph::build({{}, {}});
    EXPECT_TRUE(graph.arcs.empty());
    EXPECT_EQ(graph.states, 2);
}

} // namespace
} // namespace kestrola::test
