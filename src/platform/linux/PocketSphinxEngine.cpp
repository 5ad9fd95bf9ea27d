#include "platform/linux/PocketSphinxEngine.h"

#include "language/AccentVariants.h"
#include "language/PhraseGraph.h"
#include "platform/linux/EspeakPronunciation.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kestrola {

namespace {

constexpr double modelRate = 16000; // hertz: what the en-us acoustic model was trained on
constexpr const char* grammarSearch = "commands";
constexpr std::size_t samplesPerFrame = 160; // the model's 10 ms frames at 16 kHz
constexpr double audibleLevel = 0.01;        // RMS of a frame that has speech in it
constexpr std::size_t leadInSamples = 4800;  // 0.3 s of quiet before the speech

// The model's folder layout: the acoustic model, its dictionary, its general language model.
QString acousticModel(const QString& folder) {
    return folder + QStringLiteral("/en-us");
}
QString dictionary(const QString& folder) {
    return folder + QStringLiteral("/cmudict-en-us.dict");
}

void silenceLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool isFiller(const char* word) {
    return !word || word[0] == '<' || word[0] == '[' || word[0] == '(' || word[0] == '\0';
}

// The model's phones, each a dictionary word of its own in the loop that stands for anything
// said that is not a command.
const char* const phones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                              "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                              "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                              "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};

// Never a word of a phrase: those are letters and digits only.
QByteArray phoneWord(const char* phone) {
    return QByteArray("_") + QByteArray(phone).toLower();
}

bool isPhoneWord(const QString& word) {
    return word.startsWith(u'_');
}

class PocketSphinxDecoder : public SpeechDecoder {
public:
    PocketSphinxDecoder(ps_decoder_t* ps, PocketSphinxEngine::Options options)
        : ps_(ps)
        , options_(std::move(options)) {}
    ~PocketSphinxDecoder() override {
        cancelPhrase();
        ps_free(ps_);
    }

    double sampleRate() const override { return modelRate; }

    std::optional<QString> setPhrases(const std::vector<QStringList>& phrases) override {
        cancelPhrase();
        std::vector<QStringList> spoken;
        for (const QStringList& phrase : phrases) {
            bool known = !phrase.isEmpty();
            for (const QString& word : phrase) {
                known = known && ensureWord(word);
                if (known) {
                    addAccents(word);
                }
            }
            if (known) {
                spoken.push_back(phrase);
            }
        }
        if (spoken.empty()) {
            hasGrammar_ = false;
            return std::nullopt; // nothing to hear: every phrase comes out empty
        }
        if (!setGrammar(spoken) || ps_set_search(ps_, grammarSearch) < 0) {
            hasGrammar_ = false;
            return QStringLiteral("The speech recogniser refused the voice commands.");
        }
        hasGrammar_ = true;
        return std::nullopt;
    }

    // The phrases as a finite-state grammar, the smallest graph of their words from the start
    // state to the final one, beside a loop of single phones that stands for anything else
    // said. Every phrase is as likely as any other, however many there are, so that the loop
    // weighs the same against each.
    bool setGrammar(const std::vector<QStringList>& phrases) {
        if (!ensurePhoneWords()) {
            return false;
        }
        const PhraseGraph graph = PhraseGraph::build(phrases);
        const int loop = graph.states; // the state inside the phone loop
        logmath_t* logmath = ps_get_logmath(ps_);
        const float languageWeight = cmd_ln_float32_r(ps_get_config(ps_), "-lw");
        fsg_model_t* fsg = fsg_model_init(grammarSearch, logmath, languageWeight, loop + 1);
        fsg->start_state = PhraseGraph::start;
        fsg->final_state = PhraseGraph::final;
        const auto logp = [&](double probability) {
            return static_cast<std::int32_t>(logmath_log(logmath, probability) * languageWeight);
        };
        for (const PhraseGraph::Arc& arc : graph.arcs) {
            const int word = fsg_model_word_add(fsg, arc.word.toUtf8().constData());
            fsg_model_trans_add(fsg, arc.from, arc.to, 0, word);
        }
        // Each phone of the loop costs as much as a poor fit of a command's word over its frames
        // would: anything that is not a command comes out of the loop, and a command said
        // plainly still fits better than any run of phones.
        const std::int32_t loopEntry = logp(options_.otherSpeechEntry);
        const std::int32_t loopStep = logp(options_.otherSpeechStep);
        for (const char* phone : phones) {
            const int word = fsg_model_word_add(fsg, phoneWord(phone).constData());
            fsg_model_trans_add(fsg, fsg->start_state, loop, loopEntry, word);
            fsg_model_trans_add(fsg, loop, loop, loopStep, word);
        }
        fsg_model_null_trans_add(fsg, loop, fsg->final_state, 0);
        const bool set = ps_set_fsg(ps_, grammarSearch, fsg) >= 0;
        fsg_model_free(fsg); // the search holds its own reference
        return set;
    }

    std::optional<QString> startPhrase() override {
        cancelPhrase();
        audio_.clear();
        if (!hasGrammar_) {
            return std::nullopt;
        }
        open_ = true;
        return std::nullopt;
    }

    std::optional<QString> feed(const float* samples, std::size_t count) override {
        const std::size_t from = audio_.size();
        audio_.resize(from + count);
        for (std::size_t i = 0; i < count; ++i) {
            const float s = std::clamp(samples[i], -1.0F, 1.0F) * 32767.0F;
            audio_[from + i] = static_cast<std::int16_t>(std::lrint(s));
        }
        return std::nullopt;
    }

    std::optional<QString> finishPhrase(Result& result) override {
        result = {};
        if (!open_) {
            return std::nullopt;
        }
        open_ = false;
        // The model normalises each utterance by its own cepstral mean, so a phrase is decoded
        // whole once it is complete: each is heard alike, whatever came before it. Quiet before
        // the speech is kept only as far as the model needs for a lead-in of silence.
        const std::size_t from = speechStart();
        if (ps_start_utt(ps_) < 0 ||
            ps_process_raw(ps_, audio_.data() + from, audio_.size() - from, FALSE, TRUE) < 0 ||
            ps_end_utt(ps_) < 0) {
            return QStringLiteral("The speech recogniser failed.");
        }
        std::int32_t score = 0;
        const char* hyp = ps_get_hyp(ps_, &score);
        const QString text = hyp ? QString::fromUtf8(hyp).trimmed() : QString();
        const Fit measured = fit();
        const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
        const bool command =
            !words.isEmpty() && std::none_of(words.begin(), words.end(), isPhoneWord);
        if (command && measured.coverage >= options_.minimumCoverage) {
            result = {text, true, measured.frameScore};
            return std::nullopt;
        }
        // No transcript: the loop's phones are no words, and an open-vocabulary pass at these
        // beam widths costs seconds.
        result = {QString(), false, measured.frameScore};
        return std::nullopt;
    }

    void cancelPhrase() override {
        open_ = false; // nothing has been decoded yet
    }

private:
    bool ensurePhoneWords() {
        if (phoneWords_) {
            return true;
        }
        for (const char* phone : phones) {
            const QByteArray word = phoneWord(phone);
            if (char* known = ps_lookup_word(ps_, word.constData())) {
                ckd_free(known);
            } else if (ps_add_word(ps_, word.constData(), phone, FALSE) < 0) {
                return false;
            }
        }
        phoneWords_ = true;
        return true;
    }

    // The word's pronunciations: the first under its own name, the others as "word(2)" and on.
    QStringList pronunciations(const QString& word) const {
        QStringList found;
        for (int n = 1;; ++n) {
            const QString name = n == 1 ? word : QStringLiteral("%1(%2)").arg(word).arg(n);
            char* phones = ps_lookup_word(ps_, name.toUtf8().constData());
            if (!phones) {
                return found;
            }
            found.append(QString::fromLatin1(phones));
            ckd_free(phones);
        }
    }

    // Adds the word's pronunciations in accents the dictionary does not spell, as alternatives
    // the grammar takes as the same word. Without them, a British or Caribbean "start" or
    // "never" could fit the phone loop better than the command. Without a variant the word is
    // still heard as the dictionary says it.
    void addAccents(const QString& word) {
        if (accented_.contains(word)) {
            return;
        }
        accented_.insert(word);
        QStringList known = pronunciations(word);
        const QStringList dictionary = known;
        for (const QString& phones : dictionary) {
            const QString variant = AccentVariants::nonRhotic(phones);
            if (known.contains(variant)) {
                continue;
            }
            known.append(variant);
            const QString name = QStringLiteral("%1(%2)").arg(word).arg(known.size());
            if (ps_add_word(ps_, name.toUtf8().constData(), variant.toLatin1().constData(), FALSE) <
                0) {
                return;
            }
        }
    }

    // Whether the dictionary has the word now, adding a generated pronunciation if need be.
    bool ensureWord(const QString& word) {
        const QByteArray utf8 = word.toUtf8();
        if (char* known = ps_lookup_word(ps_, utf8.constData())) {
            ckd_free(known);
            return true;
        }
        if (unpronounceable_.contains(word)) {
            return false;
        }
        const std::optional<QString> phones = EspeakPronunciation::phones(word);
        if (!phones ||
            ps_add_word(ps_, utf8.constData(), phones->toLatin1().constData(), FALSE) < 0) {
            unpronounceable_.insert(word);
            return false;
        }
        return true;
    }

    bool audible(std::size_t frameStart) const {
        double energy = 0;
        for (std::size_t j = frameStart; j < frameStart + samplesPerFrame; ++j) {
            energy += static_cast<double>(audio_[j]) * audio_[j];
        }
        return std::sqrt(energy / samplesPerFrame) / 32768.0 > audibleLevel;
    }

    // Where decoding starts: a lead-in before the first audible frame.
    std::size_t speechStart() const {
        for (std::size_t i = 0; i + samplesPerFrame <= audio_.size(); i += samplesPerFrame) {
            if (audible(i)) {
                return i > leadInSamples ? i - leadInSamples : 0;
            }
        }
        return 0;
    }

    // How well the grammar's best path fits what was said: the mean acoustic score per frame of
    // its words (silence and fillers left out), and how much of the audible part of the phrase
    // its words cover. A command that leaves much of what was said to silence and noise is only
    // part of it, as in a remark that ends with a command's words.
    struct Fit {
        double frameScore = -INFINITY;
        double coverage = 0;
    };

    Fit fit() {
        Fit result;
        std::int64_t acoustic = 0;
        int frames = 0;
        for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
            if (isFiller(ps_seg_word(seg))) {
                continue;
            }
            int start = 0;
            int end = 0;
            ps_seg_frames(seg, &start, &end);
            std::int32_t ascr = 0;
            std::int32_t lscr = 0;
            std::int32_t lback = 0;
            ps_seg_prob(seg, &ascr, &lscr, &lback);
            acoustic += ascr;
            frames += std::max(end - start + 1, 1);
        }
        if (frames == 0) {
            return result;
        }
        result.frameScore = static_cast<double>(acoustic) / frames;
        int heard = 0;
        for (std::size_t i = 0; i + samplesPerFrame <= audio_.size(); i += samplesPerFrame) {
            heard += audible(i);
        }
        result.coverage = std::min(1.0, static_cast<double>(frames) / std::max(heard, 1));
        return result;
    }

    ps_decoder_t* ps_;
    PocketSphinxEngine::Options options_;
    bool hasGrammar_ = false;
    bool phoneWords_ = false;
    bool open_ = false;
    std::vector<std::int16_t> audio_; // the phrase so far, for its audible frames
    QSet<QString> unpronounceable_;
    QSet<QString> accented_; // words whose accent variants are in the dictionary
};

} // namespace

PocketSphinxEngine::PocketSphinxEngine()
    : PocketSphinxEngine(Options{}) {}

PocketSphinxEngine::PocketSphinxEngine(Options options)
    : options_(std::move(options)) {}

QStringList PocketSphinxEngine::installedLocales() const {
    const QString& folder = options_.modelFolder;
    if (QFileInfo(acousticModel(folder) + QStringLiteral("/mdef")).isFile() &&
        QFileInfo(dictionary(folder)).isFile()) {
        return {QStringLiteral("en_US")};
    }
    return {};
}

std::unique_ptr<SpeechDecoder> PocketSphinxEngine::createDecoder(const QString& locale,
                                                                 QString* error) const {
    auto fail = [error](const QString& message) -> std::unique_ptr<SpeechDecoder> {
        if (error) {
            *error = message;
        }
        return nullptr;
    };
    if (!installedLocales().contains(locale)) {
        return fail(QStringLiteral("No speech model for %1.").arg(locale));
    }
    silenceLibraryLog();
    const QByteArray hmm = acousticModel(options_.modelFolder).toLocal8Bit();
    const QByteArray dict = dictionary(options_.modelFolder).toLocal8Bit();
    // Wide beams: the grammar is small, so the search stays cheap, and the phone loop is never
    // pruned away early, where a command would win for want of a rival. The loop pays for each
    // phone as it goes while a command's words pay when they are entered, so midway through a
    // phrase the loop can trail the best command by far more than it is ahead at the end: at
    // beams of 1e-80 it was pruned in about one remark in a hundred, which then came out as a
    // command. Only the senones the search reaches are scored; scoring all of them gave the
    // same results, a third slower.
    // Dither, from a fixed seed: a microphone never gives exact zeros, but a muted stream or a
    // file does, and frames of them throw the utterance's cepstral mean off the model's scale.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE,  //
                                   "-hmm", hmm.constData(),   //
                                   "-dict", dict.constData(), //
                                   "-logfn", "/dev/null",     //
                                   "-beam", "1e-150",         //
                                   "-wbeam", "1e-120",        //
                                   "-pbeam", "1e-150",        //
                                   "-samprate", "16000",      //
                                   "-remove_noise", "no",     //
                                   "-dither", "yes",          //
                                   "-seed", "1",              //
                                   static_cast<const char*>(nullptr));
    if (!config) {
        return fail(QStringLiteral("The speech recogniser could not be set up."));
    }
    ps_decoder_t* ps = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!ps) {
        return fail(QStringLiteral("The speech model could not be loaded."));
    }
    return std::make_unique<PocketSphinxDecoder>(ps, options_);
}

} // namespace kestrola
