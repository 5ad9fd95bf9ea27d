/*
 * Packs per-rate feature vectors and a stretch of talk into a compact byte stream, reads them
 * back, and finds the stored file. The installed bank comes in through defaultPath(), load() and
 * parse(), each passing its reason for failure outwards as text. serialise() and parse() mirror
 * each other field by field, so a change of layout must be made in both and needs a new
 * formatVersion. Feature values lose a little precision in the round trip, as they are rounded to
 * 16-bit steps.
 */
#include "detection/NegativeBank.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kestrola {

namespace {
constexpr char magic[] = "KSNB";
constexpr int n = SnapProfile::dimensions;
} // namespace

// Matches within 0.5, so a rate that was rounded on its way here still finds its set. The
// reference points into `sets` and lasts only until that changes; the static empty vector gives a
// miss something lasting to refer to.
const std::vector<SnapProfile::Sample>& NegativeBank::at(double rate) const {
    static const std::vector<SnapProfile::Sample> none;
    for (const Set& s : sets)
        if (std::abs(s.rate - rate) < 0.5)
            return s.samples;
    return none;
}

QByteArray NegativeBank::serialise() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // Applies to doubles as well: the rates below are stored in 32 bits, and the reader must use
    // the same setting.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out.writeRawData(magic, 4);
    out << quint32(formatVersion) << QByteArray(ProfileFeatures::setIdentifier) << quint32(n)
        << quint32(sets.size());
    for (const Set& set : sets) {
        out << double(set.rate) << quint32(set.samples.size());
        std::array<float, n> low{}, step{};
        for (int d = 0; d < n; ++d) {
            float lo = 0, hi = 0;
            if (!set.samples.empty()) {
                lo = hi = set.samples[0][d];
                for (const auto& s : set.samples) {
                    lo = std::min(lo, s[d]);
                    hi = std::max(hi, s[d]);
                }
            }
            low[d] = lo;
            // The range is spread over 65535 steps: with low 2 and high 8, the value 4 is stored
            // as 21845 and reads back as about 4. A dimension that never varies gets step 1, which
            // avoids dividing by zero and stores 0 for every sample.
            step[d] = hi > lo ? (hi - lo) / 65535.0f : 1.0f;
            out << low[d] << step[d];
        }
        for (const auto& s : set.samples)
            for (int d = 0; d < n; ++d)
                out << quint16(std::clamp(std::lround((s[d] - low[d]) / step[d]), 0L, 65535L));
    }
    out << double(speechRate) << quint32(speech.size());
    for (float v : speech)
        out << qint16(std::clamp(std::lround(v * 32767.0f), -32767L, 32767L));
    return bytes;
}

std::optional<NegativeBank> NegativeBank::parse(const QByteArray& bytes, QString* why) {
    auto fail = [why](const char* reason) -> std::optional<NegativeBank> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    char head[4];
    if (in.readRawData(head, 4) != 4 || !std::equal(head, head + 4, magic))
        return fail("not a negative bank");
    quint32 version = 0, dims = 0, count = 0;
    QByteArray identifier;
    in >> version >> identifier >> dims >> count;
    // A stream that ends early yields zeros here, so a cut-off header fails this test too.
    if (version < 1 || version > formatVersion || identifier != ProfileFeatures::setIdentifier ||
        dims != n)
        return fail("a negative bank of another version or feature set");
    NegativeBank bank;
    for (quint32 r = 0; r < count && in.status() == QDataStream::Ok; ++r) {
        Set set;
        quint32 samples = 0;
        in >> set.rate >> samples;
        // Each sample takes 2 * n bytes, so a larger count cannot be true; checking before the
        // resize keeps a damaged count from claiming huge memory.
        if (samples > bytes.size() / (2 * n))
            return fail("a damaged negative bank");
        std::array<float, n> low{}, step{};
        for (int d = 0; d < n; ++d)
            in >> low[d] >> step[d];
        set.samples.resize(samples);
        for (auto& s : set.samples)
            for (int d = 0; d < n; ++d) {
                quint16 v = 0;
                in >> v;
                s[d] = low[d] + step[d] * v;
            }
        bank.sets.push_back(std::move(set));
    }
    if (version >= 2 && in.status() == QDataStream::Ok) {
        quint32 samples = 0;
        in >> bank.speechRate >> samples;
        // Written as a negation so that a NaN rate fails too. A bank without talk may keep rate 0.
        if (samples > bytes.size() / 2 || (samples > 0 && !(bank.speechRate >= 8000)))
            return fail("a damaged negative bank");
        bank.speech.resize(samples);
        for (float& v : bank.speech) {
            qint16 s = 0;
            in >> s;
            v = s / 32767.0f;
        }
    }
    // Reads past the end are not checked one by one; the stream's status remembers them until
    // here. Leftover bytes are refused as well.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return fail("a damaged negative bank");
    return bank;
}

std::optional<NegativeBank> NegativeBank::load(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file.errorString();
        return std::nullopt;
    }
    return parse(file.readAll(), why);
}

std::optional<NegativeBank> NegativeBank::loadInstalled(QString* why) {
    const QString path = defaultPath();
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("The snap negatives (snap-negatives.bin) are not installed; "
                                  "reinstall Kestrola.");
        return std::nullopt;
    }
    QString reason;
    std::optional<NegativeBank> bank = load(path, &reason);
    if (!bank && why)
        *why = QStringLiteral("Could not read %1: %2").arg(path, reason);
    return bank;
}

QString NegativeBank::defaultPath() {
    const QString fileName = QStringLiteral("snap-negatives.bin");
    QStringList candidates;
    // A candidate that is not an existing file is passed over, so a wrong path in the variable
    // falls through to the places below.
    if (const QString set = qEnvironmentVariable("KESTROLA_NEGATIVE_BANK"); !set.isEmpty())
        candidates << set;
    if (QCoreApplication::instance())
        candidates << QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/kestrola/") + fileName;
    candidates << QStringLiteral(KESTROLA_SOURCE_DATA_DIR "/") + fileName
               << QStringLiteral(KESTROLA_INSTALL_DATA_DIR "/") + fileName;
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            return QFileInfo(c).canonicalFilePath();
    return {};
}

} // namespace kestrola
