#include "support/SnapRecordings.h"

#include <QFileInfo>
#include <QProcess>

namespace kestrola::test {

QString handKitFolder() {
    return QStringLiteral("/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0");
}

bool sox(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("sox"), arguments) == 0;
}

bool writeSnaps(const QString& target, int count, double gapSeconds, double leadSeconds,
                double tailSeconds, int channels, const QStringList& format) {
    const QFileInfo info(target);
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.completeBaseName();
    const QStringList made = {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                              QString::number(channels)};
    const QString snap = stem + QStringLiteral("-snap.wav");
    if (!sox(QStringList{handKitFolder() + QStringLiteral("/Fingersnap-Hard.wav")} + made +
             QStringList{snap})) {
        return false;
    }
    int pieces = 0;
    auto quiet = [&](double seconds) -> QString {
        const QString file = stem + QStringLiteral("-quiet%1.wav").arg(pieces++);
        const bool ok = sox(QStringList{QStringLiteral("-n")} + made +
                            QStringList{file, QStringLiteral("trim"), QStringLiteral("0"),
                                        QString::number(seconds)});
        return ok ? file : QString();
    };
    QStringList parts;
    if (leadSeconds > 0) {
        parts << quiet(leadSeconds);
    }
    const QString gap = count > 1 && gapSeconds > 0 ? quiet(gapSeconds) : QString();
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !gap.isNull()) {
            parts << gap;
        }
        parts << snap;
    }
    if (tailSeconds > 0) {
        parts << quiet(tailSeconds);
    }
    if (parts.contains(QString())) {
        return false;
    }
    return sox(parts + format + QStringList{target});
}

} // namespace kestrola::test
