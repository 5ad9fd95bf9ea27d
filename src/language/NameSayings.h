#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrola {

// How people say the words of a name that are not said as written: acronyms letter by letter
// and names run together from words split at their capitals.
struct NameSayings {
    // Acronyms longer than this are read as a word only: nobody spells out a long word in
    // capitals.
    static constexpr qsizetype longestSpelled = 5;

    // The ways of saying one written word of letters (no digits), each as lower-case parts: a
    // part of one character is a letter said by its name, a longer one a word. The word as
    // written, as one part, is always one of the ways. Empty when the word is only said as
    // written (one word in lower case or capitalised: "Calculator", "gedit").
    //   "OBS"        obs | o b s
    //   "KeePassXC"  kee pass x c | keepassxc
    //   "qBittorrent" q bittorrent | qbittorrent
    static std::vector<QStringList> ways(const QString& written);

    // The name of a letter in the en-us model's phones ("x" is "EH K S"); empty for any other
    // character.
    static QString letterName(QChar letter);
};

} // namespace kestrola
