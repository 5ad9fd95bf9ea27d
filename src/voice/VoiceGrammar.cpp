/*
 * Builds the closed list of phrases the recogniser may hear, and the other ways to say the words
 * in them. Both phrases() and sayings() start from VoiceCommand::catalog(), so applications with
 * an empty or shared key add nothing. spokenName() writes digits as number words, which
 * VoiceCommand::parse() turns back into digits. The pieces have to stay in step with that parser,
 * or phrases would be heard that it cannot match.
 */
#include "voice/VoiceGrammar.h"

#include "language/NameSayings.h"
#include "language/Words.h"
#include "voice/VoiceCommand.h"

#include <QSet>

#include <algorithm>

namespace kestrola {

namespace {

const char* const digitWords[] = {"zero", "one", "two",   "three", "four",
                                  "five", "six", "seven", "eight", "nine"};

// Only names shorter than this get their leading words as short names of their own: each one
// costs grammar paths and so false accepts, and nobody shortens a two-word name to nothing.
constexpr qsizetype shortNameMinimumCharacters = 2;

} // namespace

// Cuts each word at its ASCII digits, which become words of their own: "mp3" gives mp, three, and
// "365" gives three, six, five. Other digits stay in the run.
QStringList VoiceGrammar::spokenName(const QString& name) {
    QStringList spoken;
    for (const QString& word : VoiceCommand::words(name)) {
        QString run;
        for (const QChar c : word) {
            if (c >= u'0' && c <= u'9') {
                if (!run.isEmpty()) {
                    spoken << run;
                    run.clear();
                }
                spoken << QString::fromLatin1(digitWords[c.unicode() - u'0']);
            } else {
                run += c;
            }
        }
        if (!run.isEmpty()) {
            spoken << run;
        }
    }
    return spoken;
}

std::map<QString, std::vector<QStringList>>
VoiceGrammar::sayings(const std::vector<Assignment>& apps) {
    std::map<QString, std::vector<QStringList>> result;
    // Keyed by the lower-case run, the form the phrases use. Names that share a word share its
    // entry, and a way already known is not added again.
    auto add = [&](const QString& run) {
        for (const QStringList& way : NameSayings::ways(run)) {
            std::vector<QStringList>& known = result[run.toLower()];
            if (std::find(known.begin(), known.end(), way) == known.end()) {
                known.push_back(way);
            }
        }
    };
    for (const VoiceCommand::Group& group : VoiceCommand::catalog(apps)) {
        // Runs of letters, as spokenName cuts the digits out of the words.
        for (const QString& word : language::writtenWords(group.app.displayName())) {
            QString run;
            for (const QChar c : word) {
                if (c >= u'0' && c <= u'9') {
                    // A digit ends the run, so the letters on either side of it are looked up
                    // separately.
                    add(run);
                    run.clear();
                } else {
                    run += c;
                }
            }
            add(run);
        }
    }
    return result;
}

std::vector<QStringList> VoiceGrammar::phrases(const std::vector<Assignment>& apps,
                                               const CommandLibrary& commands) {
    std::vector<QStringList> result;
    QSet<QString> seen;
    auto add = [&](const QStringList& words) {
        // Words hold no spaces, so the joined text identifies the list. The first of equal phrases
        // keeps its place.
        const QString joined = words.join(u' ');
        if (!words.isEmpty() && !seen.contains(joined)) {
            seen.insert(joined);
            result.push_back(words);
        }
    };
    for (const QString& phrase : VoiceCommand::cancellations()) {
        add(VoiceCommand::words(phrase));
    }
    for (const VoiceCommand::Group& group : VoiceCommand::catalog(apps)) {
        const QStringList name = spokenName(group.app.displayName());
        std::vector<QStringList> names{name};
        // Short names: whole leading words, as the grammar accepts them.
        QStringList lead;
        const QStringList written = VoiceCommand::words(group.app.displayName());
        // Stops before the last word, as the whole name is in the list already. "Visual Studio
        // Code" adds "visual" and "visual studio"; a one-word name adds nothing.
        for (qsizetype k = 0; k + 1 < written.size(); ++k) {
            lead << written[k];
            // Measured without spaces: in "X Plane Viewer" the lead "x" is skipped, but "x plane"
            // is kept.
            if (lead.join(QString()).size() >= shortNameMinimumCharacters) {
                names.push_back(spokenName(lead.join(u' ')));
            }
        }
        // Each verb goes with each form of the name: four verbs and three forms make twelve
        // phrases.
        for (const VoiceCommand::Verb verb : VoiceCommand::verbs()) {
            const QStringList verbWords = VoiceCommand::words(VoiceCommand::verbText(verb));
            for (const QStringList& n : names) {
                add(verbWords + n);
            }
        }
    }
    // Commands without a phrase are skipped, and one worded like a phrase above adds no second
    // copy.
    for (const auto& [id, entry] : commands.entries) {
        if (entry.phrase) {
            add(VoiceCommand::words(*entry.phrase));
        }
    }
    return result;
}

} // namespace kestrola
