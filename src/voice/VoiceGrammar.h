#pragma once

#include "settings/Assignment.h"
#include "settings/CommandLibrary.h"

#include <QStringList>

#include <map>
#include <vector>

namespace kestrola {

// What voice mode understands, as the phrases the recogniser is allowed to hear: the cancel
// phrases, each verb with every application's name (and the leading words of longer names,
// which the grammar takes as short names), and the user's command phrases. Each phrase is its
// lower-case words. Digits in application names are spoken one by one as number words, as the
// grammar reads them back ("1Password" is heard as "one password").
struct VoiceGrammar {
    static std::vector<QStringList> phrases(const std::vector<Assignment>& apps,
                                            const CommandLibrary& commands);

    // The words an application's name is spoken as.
    static QStringList spokenName(const QString& name);

    // How words of the applications' names are said besides as written, by the phrases' word:
    // acronyms spelled and names run together split at their capitals ("OBS" as o, b, s;
    // "KeePassXC" as kee, pass, x, c), each beside the word as written.
    static std::map<QString, std::vector<QStringList>> sayings(const std::vector<Assignment>& apps);
};

} // namespace kestrola
