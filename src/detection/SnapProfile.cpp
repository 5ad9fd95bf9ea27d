/*
 * Scores a transient's features by their distance from learned prototypes and carries those
 * prototypes to and from JSON. For a sample rate, modelsFor picks the prototypes, and the static
 * confidence takes the best of their answers, each made by a triangular solve and a power curve
 * around the fitted boundary. Marked sounds take a separate path: markedFor picks them and vetoes
 * answers yes or no without touching the score. fromJson rejects zero or negative divisors, which
 * the distance code itself does not test for.
 */
#include "detection/SnapProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrola {

namespace {

constexpr int n = SnapProfile::dimensions;
constexpr float sampleScale = 100; // stored features: hundredths of a dB, in 16 bits

// The raw bytes go out in the host's order, so the doubles come back bit for bit, unlike samples,
// which are rounded.
QString encodeDoubles(const std::vector<double>& values) {
    const QByteArray bytes(reinterpret_cast<const char*>(values.data()),
                           static_cast<qsizetype>(values.size() * sizeof(double)));
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<std::vector<double>> decodeDoubles(const QJsonValue& value, std::size_t count) {
    const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
    // fromBase64 skips characters it does not know instead of failing, so the length is what shows
    // a cut or missing string: a missing key gives 0 bytes, not count × 8.
    if (static_cast<std::size_t>(bytes.size()) != count * sizeof(double))
        return std::nullopt;
    std::vector<double> values(count);
    if (!bytes.isEmpty()) // an empty vector's data may be null
        std::memcpy(values.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    return values;
}

QString encodeSamples(const std::vector<SnapProfile::Sample>& samples) {
    std::vector<std::int16_t> packed;
    packed.reserve(samples.size() * n);
    // Rounds to hundredths and limits to ±327.67: 12.346 is stored as 1235 and reads back as
    // 12.35, while 400 is stored as 32767. Without the clamp, large values would not fit the
    // 16-bit cast.
    for (const SnapProfile::Sample& s : samples)
        for (float v : s)
            packed.push_back(static_cast<std::int16_t>(
                std::clamp(std::lround(v * sampleScale), -32767L, 32767L)));
    // An empty vector's data may be null, which memcpy must not be given; this constructor
    // copies nothing then.
    const QByteArray bytes(reinterpret_cast<const char*>(packed.data()),
                           static_cast<qsizetype>(packed.size() * sizeof(std::int16_t)));
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<std::vector<SnapProfile::Sample>> decodeSamples(const QJsonValue& value) {
    const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
    constexpr std::size_t sampleBytes = n * sizeof(std::int16_t);
    // The number of samples is not stored, so any whole number of them is accepted. A missing
    // string gives 0 bytes and thus an empty list, not a failure.
    if (bytes.size() % sampleBytes != 0)
        return std::nullopt;
    std::vector<SnapProfile::Sample> samples(static_cast<std::size_t>(bytes.size()) / sampleBytes);
    const auto* packed = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int d = 0; d < n; ++d) {
            std::int16_t v;
            // Copied rather than read through a cast pointer, which would break the aliasing
            // rules.
            std::memcpy(&v, packed + (i * n + d) * sizeof v, sizeof v);
            samples[i][d] = static_cast<float>(v) / sampleScale;
        }
    return samples;
}

// The covariance factor is lower-triangular: only that half is stored.
std::vector<double> lowerTriangle(const std::vector<double>& square) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(n) * (n + 1) / 2);
    // Row by row, entry (i, j) lands at i(i + 1)/2 + j: for three features the order is 00, 10,
    // 11, 20, 21, 22. fromLowerTriangle and the diagonal check in fromJson depend on it.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            out.push_back(square[static_cast<std::size_t>(i) * n + j]);
    return out;
}

std::vector<double> fromLowerTriangle(const std::vector<double>& lower) {
    // The upper half stays zero; distance2 does not read it.
    std::vector<double> square(static_cast<std::size_t>(n) * n, 0.0);
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            square[static_cast<std::size_t>(i) * n + j] = lower[k++];
    return square;
}

} // namespace

// Needs n means and a full n × n factor without a zero on its diagonal; a newly made Model has
// both vectors empty.
double SnapProfile::Model::distance2(const ProfileFeatures& features) const {
    // Solve L z = x − mean; distance² = |z|².
    std::array<double, n> z{};
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double x = features.values[i];
        if (!std::isfinite(x))
            return std::numeric_limits<double>::infinity();
        // Forward substitution: row i subtracts what the earlier z values account for and divides
        // by the diagonal, so the rows must run in order. With mean 0, factor rows (2, 0) and (1,
        // 1) and x = (2, 3), z is 1 and then (3 − 1)/1 = 2, so distance² is 5.
        double r = x - mean[i];
        const double* row = factor.data() + static_cast<std::size_t>(i) * n;
        for (int j = 0; j < i; ++j)
            r -= row[j] * z[j];
        z[i] = r / row[i];
        sum += z[i] * z[i];
    }
    return sum;
}

float SnapProfile::Model::confidence(const ProfileFeatures& features) const {
    return confidenceFromDistance(distance2(features), boundary);
}

float SnapProfile::confidenceFromDistance(double distance2, double boundary) {
    // Negated so that a NaN boundary is refused together with zero and negative ones.
    if (!std::isfinite(distance2) || !(boundary > 0))
        return 0.0f;
    // At the boundary the inner power is 1 and the result 0.35. At half of it, 0.5³ = 0.125 gives
    // about 0.88; at twice, 2³ = 8 gives about 0.0002.
    return static_cast<float>(
        std::pow(boundaryConfidence, std::pow(distance2 / boundary, boundarySteepness)));
}

double SnapProfile::modelRateFor(double sampleRate) {
    double chosen = 0;
    // The small tolerance lets a rate reported slightly low still match: 15999 counts as 16000.
    // Otherwise 44100 gives 16000 and 12000 gives 11025.
    for (double r : modelRates)
        if (r <= sampleRate * 1.0001 && r > chosen)
            chosen = r;
    // For 6000 nothing was chosen and the last entry, 8000, is taken, so modelRates must end with
    // its lowest rate.
    return chosen > 0 ? chosen : modelRates.back();
}

const SnapProfile::Marked* SnapProfile::markedFor(double sampleRate) const {
    const double rate = modelRateFor(sampleRate);
    // Rates are compared exactly, so a stored rate must be one of modelRates to be found. Unlike
    // modelsFor, this does not fall back to another rate. The pointer refers into `marked` and
    // lasts only while that vector is unchanged.
    for (const Marked& m : marked)
        if (m.rate == rate && !m.samples.empty())
            return &m;
    return nullptr;
}

double SnapProfile::Marked::distance2(const Sample& sample, const ProfileFeatures& features) const {
    double sum = 0;
    for (int d = 0; d < n; ++d) {
        const double z = (features.values[d] - sample[d]) / scale[d];
        sum += z * z;
    }
    // Infinity exceeds any finite radius, so features that are not numbers are not vetoed.
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
}

bool SnapProfile::vetoes(const Marked* marked, const ProfileFeatures& features) {
    if (!marked)
        return false;
    // One sample in reach is enough, and the radius itself counts as within it.
    for (const Sample& s : marked->samples)
        if (marked->distance2(s, features) <= marked->radius2)
            return true;
    return false;
}

std::vector<const SnapProfile::Model*> SnapProfile::modelsFor(double sampleRate) const {
    double chosen = 0;
    // Picks among the rates this profile really holds, not modelRates. With prototypes at 16000
    // and 8000 only, a classifier at 11025 gets those for 8000, while markedFor still looks for
    // 11025.
    for (const Model& m : models)
        if (m.rate <= sampleRate * 1.0001 && m.rate > chosen)
            chosen = m.rate;
    if (chosen == 0) // below every modelled rate: the lowest is the nearest
        for (const Model& m : models)
            if (chosen == 0 || m.rate < chosen)
                chosen = m.rate;
    std::vector<const Model*> out;
    // Several prototypes can share the chosen rate, so all of them are collected. The pointers
    // refer into `models` and must not outlive a change to it.
    for (const Model& m : models)
        if (m.rate == chosen)
            out.push_back(&m);
    return out;
}

float SnapProfile::confidence(const std::vector<const Model*>& models,
                              const ProfileFeatures& features) {
    // The best answer rather than an average, so a transient near just one prototype keeps its
    // full confidence. An empty list gives 0.
    float best = 0;
    for (const Model* m : models)
        best = std::max(best, m->confidence(features));
    return best;
}

QByteArray SnapProfile::toJson() const {
    QJsonArray list;
    for (const Model& m : models) {
        QJsonObject o;
        o[QStringLiteral("rate")] = m.rate;
        o[QStringLiteral("boundary")] = m.boundary;
        o[QStringLiteral("mean")] = encodeDoubles(m.mean);
        o[QStringLiteral("factor")] = encodeDoubles(lowerTriangle(m.factor));
        o[QStringLiteral("positives")] = encodeSamples(m.positives);
        o[QStringLiteral("negatives")] = encodeSamples(m.negatives);
        // Written only when true; fromJson reads an absent key as false.
        if (m.missed)
            o[QStringLiteral("missed")] = true;
        list.append(o);
    }
    QJsonArray marks;
    for (const Marked& m : marked) {
        QJsonObject o;
        o[QStringLiteral("rate")] = m.rate;
        o[QStringLiteral("radius2")] = m.radius2;
        o[QStringLiteral("scale")] = encodeDoubles(m.scale);
        o[QStringLiteral("samples")] = encodeSamples(m.samples);
        marks.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("format")] = formatVersion;
    root[QStringLiteral("features")] = QString::fromLatin1(ProfileFeatures::setIdentifier);
    root[QStringLiteral("models")] = list;
    root[QStringLiteral("general")] = general;
    root[QStringLiteral("marked")] = marks;
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<SnapProfile> SnapProfile::fromJson(const QByteArray& bytes, QString* why) {
    // Leaves the reason with the caller, if one was asked for, and returns the empty result. On
    // success `why` is not touched.
    auto fail = [why](const QString& reason) -> std::optional<SnapProfile> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();
    const int version = root.value(QStringLiteral("format")).toInt(-1);
    if (version != 1 && version != formatVersion)
        return fail(QStringLiteral("format %1, not %2")
                        .arg(root.value(QStringLiteral("format")).toVariant().toString())
                        .arg(formatVersion));
    // Features are stored by position without names, so values from another set would be compared
    // with the wrong ones.
    if (root.value(QStringLiteral("features")).toString() !=
        QLatin1String(ProfileFeatures::setIdentifier))
        return fail(QStringLiteral("another feature set"));
    SnapProfile profile;
    for (const QJsonValue& v : root.value(QStringLiteral("models")).toArray()) {
        const QJsonObject o = v.toObject();
        Model m;
        m.rate = o.value(QStringLiteral("rate")).toDouble();
        m.boundary = o.value(QStringLiteral("boundary")).toDouble();
        auto mean = decodeDoubles(o.value(QStringLiteral("mean")), n);
        auto factor =
            decodeDoubles(o.value(QStringLiteral("factor")), std::size_t{n} * (n + 1) / 2);
        auto positives = decodeSamples(o.value(QStringLiteral("positives")));
        auto negatives = decodeSamples(o.value(QStringLiteral("negatives")));
        // A missing number reads as 0 and fails the rate or boundary test here.
        if (!(m.rate >= 8000) || !(m.boundary > 0) || !std::isfinite(m.boundary) || !mean ||
            !factor || !positives || !negatives)
            return fail(QStringLiteral("a damaged prototype"));
        // In the packed triangle the diagonal sits at 0, 2, 5, 9 and so on. Each entry must be
        // positive because distance2 divides by it.
        for (int i = 0; i < n; ++i)
            if (!((*factor)[static_cast<std::size_t>(i) * (i + 1) / 2 + i] > 0))
                return fail(QStringLiteral("a damaged prototype"));
        m.mean = std::move(*mean);
        m.factor = fromLowerTriangle(*factor);
        m.positives = std::move(*positives);
        m.negatives = std::move(*negatives);
        m.missed = o.value(QStringLiteral("missed")).toBool(false);
        profile.models.push_back(std::move(m));
    }
    // Version 1 knew taught profiles only: these members are absent there.
    profile.general = root.value(QStringLiteral("general")).toBool(false);
    for (const QJsonValue& v : root.value(QStringLiteral("marked")).toArray()) {
        const QJsonObject o = v.toObject();
        Marked m;
        m.rate = o.value(QStringLiteral("rate")).toDouble();
        m.radius2 = o.value(QStringLiteral("radius2")).toDouble();
        auto scale = decodeDoubles(o.value(QStringLiteral("scale")), n);
        auto samples = decodeSamples(o.value(QStringLiteral("samples")));
        // The radius may be 0, but each scale must be positive, as Marked::distance2 divides by
        // it. `scale` is tested before all_of dereferences it.
        if (!(m.rate >= 8000) || !(m.radius2 >= 0) || !std::isfinite(m.radius2) || !scale ||
            !samples || !std::all_of(scale->begin(), scale->end(), [](double v) { return v > 0; }))
            return fail(QStringLiteral("a damaged marked sound"));
        m.scale = std::move(*scale);
        m.samples = std::move(*samples);
        profile.marked.push_back(std::move(m));
    }
    // Only a general profile may come without prototypes. A missing or empty "models" array passes
    // the loop above and is caught here.
    if (profile.models.empty() && !profile.general)
        return fail(QStringLiteral("no prototype"));
    return profile;
}

} // namespace kestrola
