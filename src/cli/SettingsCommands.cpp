// `kestrola apps`: the installed-applications catalogue, for users' scripts and for checking what
// the application menus and the voice grammar will offer.
#include "cli/Commands.h"
#include "platform/linux/DesktopEntries.h"
#include "settings/Assignment.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace kestrola::cli {

int runApps(int argc, char** argv) {
    if (argc > 0) {
        return usageError(QStringLiteral("apps takes no arguments, not '%1'")
                              .arg(QString::fromLocal8Bit(argv[0])));
    }
    const DesktopEntries catalog;
    for (const Assignment& app : Assignment::installedApps(catalog)) {
        const QJsonObject line{
            {QStringLiteral("name"), app.displayName()},
            {QStringLiteral("id"), app.bundleID},
            {QStringLiteral("url"), app.url.toString(QUrl::FullyEncoded)},
        };
        const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace kestrola::cli
