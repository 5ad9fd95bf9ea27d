// `kestrola apps`: the installed-applications catalogue, for users' scripts and for checking what
// the application menus and the voice grammar will offer.
#include "cli/Commands.h"
#include "platform/linux/DesktopEntries.h"
#include "settings/Assignment.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace kestrola::cli {

namespace {

// A JSON string literal, escaped as the JSON writer escapes it.
QByteArray jsonText(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

int runApps(const Arguments&) {
    const DesktopEntries catalog;
    for (const Assignment& app : Assignment::installedApps(catalog)) {
        // Written member by member so that the name comes first, as people read the lines.
        const QByteArray text =
            "{\"name\":" + jsonText(app.displayName()) + ",\"id\":" + jsonText(app.bundleID) +
            ",\"url\":" + jsonText(app.url.toString(QUrl::FullyEncoded)) + "}\n";
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace kestrola::cli
