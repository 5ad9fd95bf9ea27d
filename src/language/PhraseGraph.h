#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrola {

// The phrases a recogniser listens for as the smallest graph of words that says exactly them:
// phrases that begin alike share their first words, and phrases that end alike share their
// last ones, so "open calculator", "close calculator", "open files" and "close files" are two
// verbs into one state and two names out of it. Each word is then searched for once where the
// phrases meet instead of once a phrase. Every path through the graph is one of the phrases.
struct PhraseGraph {
    static constexpr int start = 0;
    static constexpr int final = 1;

    struct Arc {
        int from = 0;
        int to = 0;
        QString word;
    };

    int states = 2; // start, final and those between words
    std::vector<Arc> arcs;

    // Empty phrases are left out.
    static PhraseGraph build(const std::vector<QStringList>& phrases);
};

} // namespace kestrola
