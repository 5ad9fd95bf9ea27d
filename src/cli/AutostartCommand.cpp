// `kestrola autostart on|off|status`: start Kestrola at login, the freedesktop way. The desktop
// starts every entry in the autostart folders of the configuration path; the user's own folder
// ($XDG_CONFIG_HOME/autostart) overrides an entry of the same name in a system one
// ($XDG_CONFIG_DIRS, default /etc/xdg), and an entry marked Hidden there switches it off.
#include "cli/Commands.h"
#include "platform/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace kestrola::cli {

namespace {

QString configHome() {
    const QString value = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return value;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

QStringList systemConfigFolders() {
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) {
            folders << folder;
        }
    }
    return folders.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")} : folders;
}

QString entryName() {
    return QStringLiteral("/autostart/") + ownDesktopFileId();
}

QString userEntry() {
    return configHome() + entryName();
}

std::optional<QString> systemEntry() {
    for (const QString& folder : systemConfigFolders()) {
        if (QFileInfo(folder + entryName()).isFile()) {
            return folder + entryName();
        }
    }
    return std::nullopt;
}

// Whether the desktop would start the entry at `path`: it reads as a desktop entry that is neither
// Hidden nor switched off by GNOME's own key. Values are compared as the key-file format has them
// (Booleans are "true" or "false").
bool entryEnabled(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool inEntry = false;
    bool sawGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            sawGroup = sawGroup || inEntry;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if ((key == QStringLiteral("Hidden") && value == QStringLiteral("true")) ||
            (key == QStringLiteral("X-GNOME-Autostart-enabled") &&
             value == QStringLiteral("false"))) {
            return false;
        }
    }
    return sawGroup;
}

bool startsAtLogin() {
    const QString user = userEntry();
    if (QFileInfo::exists(user)) {
        return entryEnabled(user);
    }
    const std::optional<QString> system = systemEntry();
    return system && entryEnabled(*system);
}

// The program that runs now, so the entry starts the installed Kestrola the user asked from.
QString thisProgram() {
    const QString target = programPath();
    return target.isEmpty() ? QStringLiteral("kestrola") : target;
}

// A value of the key-file format: backslashes and line breaks are escaped.
QString keyFileString(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return text;
}

// The program as the first word of an Exec line: quoted when it holds a character the Exec
// syntax reserves, with the four that stay special inside quotes escaped; a percent sign is
// doubled, or it would read as a field code.
QString execProgram(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString word = program;
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        word.clear();
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\')) {
                word += QLatin1Char('\\');
            }
            word += c;
        }
        word = QLatin1Char('"') + word + QLatin1Char('"');
    }
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return word;
}

QByteArray enabledEntry() {
    const QString program = thisProgram();
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Kestrola\n"
                                  "Comment=Run actions with finger snaps\n");
    text += QStringLiteral("Exec=") + keyFileString(execProgram(program)) + QLatin1Char('\n');
    // An uninstalled Kestrola leaves its entry behind; the desktop then skips it quietly.
    text += QStringLiteral("TryExec=") + keyFileString(program) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + QLatin1String(appId) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// What overrides a system entry of the same name: the user's own entry, marked Hidden.
QByteArray hiddenEntry() {
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Kestrola\n"
                             "Hidden=true\n"
                             "X-GNOME-Autostart-enabled=false\n");
}

std::optional<QString> writeEntry(const QString& path, const QByteArray& contents) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).path());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
        !file.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

int turnOn() {
    if (const std::optional<QString> problem = writeEntry(userEntry(), enabledEntry())) {
        return failure(*problem);
    }
    std::printf("Kestrola starts at login.\n");
    return 0;
}

int turnOff() {
    const QString path = userEntry();
    QFile file(path);
    if (QFileInfo(path).isSymLink() || file.exists()) {
        if (!file.remove()) {
            return failure(QStringLiteral("cannot remove %1: %2").arg(path, file.errorString()));
        }
    }
    if (const std::optional<QString> system = systemEntry(); system && entryEnabled(*system)) {
        if (const std::optional<QString> problem = writeEntry(path, hiddenEntry())) {
            return failure(*problem);
        }
    }
    std::printf("Kestrola does not start at login.\n");
    return 0;
}

} // namespace

// The parser has already refused a second operand and answered --help.
int runAutostart(const Arguments& arguments) {
    const QString what = arguments.operand(0).value_or(QString());
    if (what == QStringLiteral("on")) {
        return turnOn();
    }
    if (what == QStringLiteral("off")) {
        return turnOff();
    }
    if (what == QStringLiteral("status")) {
        std::printf("%s\n", startsAtLogin() ? "on" : "off");
        return 0;
    }
    return usageError(QStringLiteral("autostart: '%1' is not on, off or status").arg(what));
}

} // namespace kestrola::cli
