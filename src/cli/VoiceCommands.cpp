// `kestrola parse`: how the voice grammar reads a phrase against the installed applications, for
// checking what a spoken command would do.
#include "cli/Commands.h"
#include "platform/linux/DesktopEntries.h"
#include "settings/Assignment.h"
#include "voice/VoiceCommand.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace kestrola::cli {

namespace {

QJsonObject toJson(const VoiceCommand& command) {
    auto withApp = [&](const char* name) {
        return QJsonObject{
            {QStringLiteral("command"), QLatin1String(name)},
            {QStringLiteral("id"), command.app()->bundleID},
            {QStringLiteral("name"), command.app()->displayName()},
        };
    };
    switch (command.kind()) {
    case VoiceCommand::Kind::open:
        return withApp("open");
    case VoiceCommand::Kind::close:
        return withApp("close");
    case VoiceCommand::Kind::cancel:
        return {{QStringLiteral("command"), QStringLiteral("cancel")}};
    case VoiceCommand::Kind::unknown:
        return {{QStringLiteral("command"), QStringLiteral("unknown")}};
    case VoiceCommand::Kind::ambiguous:
        return {{QStringLiteral("command"), QStringLiteral("ambiguous")}};
    }
    return {};
}

} // namespace

int runParse(int argc, char** argv) {
    std::optional<QString> phrase;
    bool shortNames = true;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--no-short-names")) {
            shortNames = false;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("parse: unknown option '%1'").arg(arg));
        } else if (phrase) {
            return usageError(
                QStringLiteral("parse takes one phrase (quote it), not also '%1'").arg(arg));
        } else {
            phrase = arg;
        }
    }
    if (!phrase) {
        return usageError(QStringLiteral("parse needs a phrase, such as \"Open Calculator\""));
    }

    const DesktopEntries catalog;
    const VoiceCommand command =
        VoiceCommand::parse(*phrase, Assignment::installedApps(catalog), shortNames);
    const QByteArray text = QJsonDocument(toJson(command)).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace kestrola::cli
