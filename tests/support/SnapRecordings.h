#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestrola::test {

// The hydrogen kit's folder of hand sounds: finger snaps and the claps, claves and knocks that
// must not count as snaps.
QString handKitFolder();

// Runs sox with `arguments`; true when it succeeded.
bool sox(const QStringList& arguments);

// Writes `target`: `leadSeconds` of quiet, `count` copies of the kit's hard finger snap with
// `gapSeconds` of quiet between them, then `tailSeconds` of quiet; made at 48 kHz with `channels`
// channels and written with the extra sox output options `format` (a rate, a channel count).
// Scratch files go beside `target`. True when every step worked.
bool writeSnaps(const QString& target, int count, double gapSeconds, double leadSeconds,
                double tailSeconds, int channels = 1, const QStringList& format = {});

// Writes a 16-bit PCM WAV by hand, samples all zero: its header announces `announcedBytes` of
// audio data at `rate` Hz and the file holds `presentBytes` of it, so that a test can make a
// file that ends early, or a header no writer would make. True when it was written.
bool writeWav(const QString& target, quint32 rate, quint16 channels, quint32 announcedBytes,
              quint32 presentBytes);

// The frame count of a recording, as soxi reads it; -1 when it cannot.
qint64 soxFrames(const QString& file);

} // namespace kestrola::test
