/*
 * Reads a transcribed phrase as a command and lists the phrases the voice guide shows. parse()
 * compares lists of words: first the cancellations, then a leading verb, then the remaining words
 * against each application's key, where the best kind of match wins and a tie is ambiguous.
 * catalog() goes the other way, from applications to phrases, with the same verbs and keys.
 * Nothing is kept between calls but constant tables.
 */
#include "voice/VoiceCommand.h"

#include "language/Words.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <utility>

namespace kestrola {

namespace {

// Characters as people count them: an accented letter is one, however it is encoded.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 past the end, so an empty text counts as 0.
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

std::optional<QString> digitFor(const QString& word) {
    static const std::array<std::pair<const char*, const char*>, 10> digits = {{
        {"zero", "0"},
        {"one", "1"},
        {"two", "2"},
        {"three", "3"},
        {"four", "4"},
        {"five", "5"},
        {"six", "6"},
        {"seven", "7"},
        {"eight", "8"},
        {"nine", "9"},
    }};
    for (const auto& [name, digit] : digits) {
        if (word == QLatin1String(name)) {
            return QString::fromLatin1(digit);
        }
    }
    return std::nullopt;
}

// Whether `text` is the first k words of a name run together, for some k >= 1: a short name
// is made of whole leading words.
bool isLeadingWords(const QStringList& nameWords, const QString& text) {
    // For the words visual, studio, code, the text "visualstudio" matches after two words.
    // "visualst" does not: the run is already longer by then, and adding words cannot make it
    // equal.
    QString run;
    for (const QString& word : nameWords) {
        run += word;
        if (run == text) {
            return true;
        }
        if (run.size() >= text.size()) {
            return false;
        }
    }
    return false;
}

} // namespace

const QStringList& VoiceCommand::cancellations() {
    static const QStringList phrases = {QStringLiteral("Cancel"), QStringLiteral("Never mind")};
    return phrases;
}

const std::vector<VoiceCommand::Verb>& VoiceCommand::verbs() {
    static const std::vector<Verb> order = {Verb::open, Verb::launch, Verb::switchTo, Verb::close};
    return order;
}

QString VoiceCommand::verbText(Verb verb) {
    switch (verb) {
    case Verb::open:
        return QStringLiteral("Open");
    case Verb::launch:
        return QStringLiteral("Launch");
    case Verb::switchTo:
        return QStringLiteral("Switch to");
    case Verb::close:
        return QStringLiteral("Close");
    }
    return {};
}

QStringList VoiceCommand::words(const QString& text) {
    return language::words(text);
}

QString VoiceCommand::key(const Assignment& app) {
    return words(app.displayName()).join(QString());
}

VoiceCommand VoiceCommand::parse(const QString& text, const std::vector<Assignment>& apps,
                                 bool allowShortNames) {
    const QStringList spoken = words(text);
    // The whole phrase has to be a cancellation; "cancel that" goes on to the verbs and ends as
    // unknown.
    for (const QString& phrase : cancellations()) {
        if (spoken == words(phrase)) {
            return cancel();
        }
    }

    std::optional<Verb> verb;
    qsizetype verbLength = 0;
    for (Verb candidate : verbs()) {
        const QStringList verbWords = words(verbText(candidate));
        // The size check keeps std::equal from reading past a phrase shorter than the verb.
        // "Switch to" needs both its words.
        if (spoken.size() >= verbWords.size() &&
            std::equal(verbWords.begin(), verbWords.end(), spoken.begin())) {
            verb = candidate;
            verbLength = verbWords.size();
            break;
        }
    }
    if (!verb) {
        return unknown();
    }

    const QStringList rest = spoken.mid(verbLength);
    const QString raw = rest.join(QString());
    if (raw.isEmpty()) {
        return unknown();
    }
    // Number words become digits here, while `raw` keeps them as heard: "one password" gives
    // "1password" and "onepassword", so it can reach a name written either way.
    QString normalized;
    for (const QString& word : rest) {
        normalized += digitFor(word).value_or(word);
    }
    // A single character is too little for a short name, though it can still match a whole one.
    const bool longEnoughForShortName = characterCount(normalized) >= 2;

    // Tiers: 3 is the whole name as heard, 2 the whole name with number words read as digits, 1
    // its leading words. The last two need allowShortNames. With "Code" and "Code Writer"
    // installed, "open code" finds the first at tier 3 and drops the second at tier 1, whichever
    // comes first in the list.
    int best = 0;
    std::vector<const Assignment*> matches;
    for (const Assignment& app : apps) {
        const QStringList nameWords = words(app.displayName());
        const QString appKey = nameWords.join(QString());
        int tier = 0;
        if (appKey == raw) {
            tier = 3;
        } else if (allowShortNames && appKey == normalized) {
            tier = 2;
        } else if (allowShortNames && longEnoughForShortName && appKey.startsWith(normalized) &&
                   isLeadingWords(nameWords, normalized)) {
            tier = 1;
        }
        if (tier == 0 || tier < best) {
            continue;
        }
        if (tier > best) {
            best = tier;
            matches.clear();
        }
        matches.push_back(&app);
    }

    if (matches.empty()) {
        return unknown();
    }
    // Two equally good matches are not guessed between: "open google" with Google Chrome and
    // Google Earth ends here.
    if (matches.size() > 1) {
        return ambiguous();
    }
    Assignment app = *matches.front();
    // The maximize setting is cleared on a copy; the caller's list stays as it was.
    app.maximize = false;
    return *verb == Verb::close ? close(std::move(app)) : open(std::move(app));
}

std::vector<VoiceCommand::Group> VoiceCommand::catalog(const std::vector<Assignment>& apps) {
    // Keys are counted over the whole list before any group is made, so that every application
    // sharing a key is left out, not just the later ones.
    QHash<QString, int> keyCounts;
    std::vector<QString> keys;
    keys.reserve(apps.size());
    for (const Assignment& app : apps) {
        keys.push_back(key(app));
        ++keyCounts[keys.back()];
    }
    std::vector<Group> groups;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        // A shared key could only ever give `ambiguous`, so the guide does not offer it.
        if (keys[i].isEmpty() || keyCounts.value(keys[i]) != 1) {
            continue;
        }
        const QString name = apps[i].displayName();
        QStringList phrases;
        for (Verb verb : verbs()) {
            phrases.append(verbText(verb) + QLatin1Char(' ') + name);
        }
        groups.push_back({apps[i], phrases});
    }
    return groups;
}

} // namespace kestrola
