/*
 * Builds test recordings by running sox, or byte by byte where a header has to disagree with its
 * data. writeSnaps() first makes scratch pieces of one rate and channel count, then has sox join
 * them in order into the target. writeWav() needs no outside program, and soxFrames() reads a
 * finished file back through soxi.
 */
#include "support/SnapRecordings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kestrola::test {

QString handKitFolder() {
    return QStringLiteral("/usr/share/hydrogen/data/drumkits/Gimme A Hand 1.0");
}

// Waits without a time limit. A sox that is missing or crashes gives a negative result, so it
// counts as failed as well.
bool sox(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("sox"), arguments) == 0;
}

bool writeSnaps(const QString& target, int count, double gapSeconds, double leadSeconds,
                double tailSeconds, int channels, const QStringList& format) {
    const QFileInfo info(target);
    // For /tmp/x/two.wav the stem is /tmp/x/.two, so the scratch files are hidden and differ
    // between targets.
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.completeBaseName();
    const QStringList made = {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                              QString::number(channels)};
    const QString snap = stem + QStringLiteral("-snap.wav");
    if (!sox(QStringList{handKitFolder() + QStringLiteral("/Fingersnap-Hard.wav")} + made +
             QStringList{snap})) {
        return false;
    }
    int pieces = 0;
    // Makes one silent file per call, numbered by pieces so that lead, gap and tail do not
    // overwrite each other.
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
    // Names the same scratch files repeatedly: a count of 3 gives snap, gap, snap, gap, snap.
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
    // sox applies options to the file named after them, so format has to stand right before the
    // target.
    return sox(parts + format + QStringList{target});
}

bool writeWav(const QString& target, quint32 rate, quint16 channels, quint32 announcedBytes,
              quint32 presentBytes) {
    const auto u32 = [](quint32 v) {
        return QByteArray(reinterpret_cast<const char*>(&v), 4); // little endian, as WAV is
    };
    const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: 2 channels at 48000 Hz give a block of 4 bytes and 192000 bytes per
    // second.
    const quint16 blockAlign = 2 * channels;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The 36 are the header bytes after the RIFF size field: 4 for WAVE, 24 for the format chunk
    // and 8 for the data chunk's head.
    const QByteArray bytes = "RIFF" + u32(36 + announcedBytes) + "WAVEfmt " + u32(16) + u16(1) +
                             u16(channels) + u32(rate) + u32(rate * blockAlign) + u16(blockAlign) +
                             u16(16) + "data" + u32(announcedBytes) +
                             QByteArray(static_cast<qsizetype>(presentBytes), '\0');
    // Flushing here lets an error in writing the buffered bytes reach the result.
    return file.write(bytes) == bytes.size() && file.flush();
}

qint64 soxFrames(const QString& file) {
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), file});
    if (!soxi.waitForFinished(20000) || soxi.exitCode() != 0) {
        return -1;
    }
    bool ok = false;
    const qint64 frames = soxi.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? frames : -1;
}

} // namespace kestrola::test
