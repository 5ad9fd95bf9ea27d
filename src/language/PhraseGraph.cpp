#include "language/PhraseGraph.h"

#include <map>
#include <memory>
#include <tuple>

namespace kestrola {

namespace {

// A tree of the phrases by their words, from the first.
struct Node {
    struct Next {
        bool ends = false;          // a phrase ends with this word
        std::unique_ptr<Node> node; // phrases that go on after it
    };
    std::map<QString, Next> next;
};

// What can follow a node, in words: two nodes with the same future are one state.
using Future = std::vector<std::tuple<QString, bool, int>>; // word, ends, state after it or -1

class Merger {
public:
    explicit Merger(PhraseGraph& graph)
        : graph_(graph) {}

    // The state of a node with the given future, made the first time that future is seen.
    int state(const Node& node, bool root) {
        Future future;
        for (const auto& [word, next] : node.next) {
            const int after = next.node ? state(*next.node, false) : -1;
            future.emplace_back(word, next.ends, after);
        }
        if (!root) {
            if (const auto known = states_.find(future); known != states_.end()) {
                return known->second;
            }
        }
        const int id = root ? PhraseGraph::start : graph_.states++;
        if (!root) {
            states_.emplace(future, id);
        }
        for (const auto& [word, ends, after] : future) {
            if (ends) {
                graph_.arcs.push_back({id, PhraseGraph::final, word});
            }
            if (after >= 0) {
                graph_.arcs.push_back({id, after, word});
            }
        }
        return id;
    }

private:
    PhraseGraph& graph_;
    std::map<Future, int> states_;
};

} // namespace

PhraseGraph PhraseGraph::build(const std::vector<QStringList>& phrases) {
    Node root;
    for (const QStringList& phrase : phrases) {
        Node* node = &root;
        for (qsizetype i = 0; i < phrase.size(); ++i) {
            Node::Next& next = node->next[phrase[i]];
            if (i + 1 == phrase.size()) {
                next.ends = true;
                break;
            }
            if (!next.node) {
                next.node = std::make_unique<Node>();
            }
            node = next.node.get();
        }
    }
    PhraseGraph graph;
    Merger(graph).state(root, true);
    return graph;
}

} // namespace kestrola
