#include "platform/linux/PocketSphinxEngine.h"

#include "language/PhraseGraph.h"
#include "platform/linux/GrammarDictionary.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

namespace kestrola {

namespace {

constexpr double modelRate = 16000; // hertz: what the en-us acoustic model was trained on
constexpr const char* grammarSearch = "commands";
constexpr std::size_t samplesPerFrame = SpeechFrontEnd::frameSamples; // the model's 10 ms
constexpr double frameSeconds = 0.01;
constexpr std::size_t leadInFrames = 30; // 0.3 s of quiet before the speech
constexpr std::size_t tailFrames = 30;   // and after it

// The model's folder layout: the acoustic model, its dictionary, its general language model.
QString acousticModel(const QString& folder) {
    return folder + QStringLiteral("/en-us");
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
    PocketSphinxDecoder(ps_decoder_t* ps, std::unique_ptr<SpeechFrontEnd> frontEnd,
                        PocketSphinxEngine::Options options)
        : ps_(ps)
        , options_(std::move(options))
        , frontEnd_(std::move(frontEnd)) {}
    ~PocketSphinxDecoder() override {
        cancelPhrase();
        ps_free(ps_);
    }

    double sampleRate() const override { return modelRate; }

    std::optional<QString> setPhrases(const std::vector<QStringList>& phrases,
                                      const Sayings& sayings) override {
        cancelPhrase();
        // A dictionary of just the grammar's words (and the loop's phones), made anew with each
        // grammar: looking a few dozen words up is far quicker than loading all of them.
        const GrammarDictionary words =
            GrammarDictionary::build(options_.dictionaryFile(), phrases, sayings);
        std::vector<QStringList> spoken;
        QSet<QString> whole;
        QSet<QString> beginnings;
        for (const QStringList& phrase : phrases) {
            const bool known = !phrase.isEmpty() &&
                               std::all_of(phrase.begin(), phrase.end(),
                                           [&](const auto& w) { return words.words.contains(w); });
            if (known) {
                spoken.push_back(phrase);
                whole.insert(phrase.join(u' '));
                for (qsizetype n = 1; n < phrase.size(); ++n) {
                    beginnings.insert(phrase.first(n).join(u' '));
                }
            }
        }
        phrases_ = std::move(whole);
        beginnings_ = std::move(beginnings);
        if (!loadDictionary(words)) {
            hasGrammar_ = false;
            return QStringLiteral("The speech recogniser refused the voice commands.");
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

    // Makes `words` and the loop's phones the decoder's whole dictionary. The decoder fits each
    // grammar it holds to a new dictionary, and fails on words that went: the grammar is first
    // replaced by the bare phone loop, whose words every dictionary has.
    bool loadDictionary(const GrammarDictionary& words) {
        QByteArray text = words.text();
        for (const char* phone : phones) {
            text += phoneWord(phone) + ' ' + phone + '\n';
        }
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kestrola-words-XXXXXX.dict"));
        if (!file.open() || file.write(text) != text.size() || !file.flush()) {
            return false;
        }
        if (hasSearch_ && !setGrammar({})) {
            return false;
        }
        return ps_load_dict(ps_, QFile::encodeName(file.fileName()).constData(), nullptr,
                            nullptr) >= 0;
    }

    // The phrases as a finite-state grammar, the smallest graph of their words from the start
    // state to the final one, beside a loop of single phones that stands for anything else
    // said. Every phrase is as likely as any other, however many there are, so that the loop
    // weighs the same against each. The grammar may also end after the first words of a phrase
    // (a speaker's pause in the middle of a command): such a beginning is heard as what it is,
    // where a whole command would otherwise be forced onto it.
    bool setGrammar(const std::vector<QStringList>& phrases) {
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
        if (options_.phoneLoop || phrases.empty()) {
            for (const char* phone : phones) {
                const int word = fsg_model_word_add(fsg, phoneWord(phone).constData());
                fsg_model_trans_add(fsg, fsg->start_state, loop, loopEntry, word);
                fsg_model_trans_add(fsg, loop, loop, loopStep, word);
            }
            fsg_model_null_trans_add(fsg, loop, fsg->final_state, 0);
        }
        const std::int32_t partialEnd = logp(options_.partialPhrase);
        for (int state = PhraseGraph::final + 1; state < graph.states; ++state) {
            fsg_model_null_trans_add(fsg, state, fsg->final_state, partialEnd);
        }
        const bool set = ps_set_fsg(ps_, grammarSearch, fsg) >= 0;
        fsg_model_free(fsg); // the search holds its own reference
        hasSearch_ = hasSearch_ || set;
        return set;
    }

    std::optional<QString> startPhrase() override {
        cancelPhrase();
        audio_.clear();
        cleaned_.clear();
        voiced_.clear();
        powers_.clear();
        candidate_.clear();
        spoken_.clear();
        speakerPeak_ = 0;
        frontEnd_->reset();
        run_ = 0;
        speech_ = {};
        speechFrames_ = 0;
        firstSpeech_ = 0;
        lastSpeech_ = 0;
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
        const std::size_t known = voiced_.size();
        frontEnd_->process(audio_.data() + from, count, cleaned_, voiced_);
        for (std::size_t frame = known; frame < voiced_.size(); ++frame) {
            markSpeech(frame);
        }
        return std::nullopt;
    }

    std::optional<Activity> activity() const override {
        Activity now = speech_;
        now.silence = speech_.heardSpeech
                          ? static_cast<double>(voiced_.size() - lastSpeech_ - 1) * frameSeconds
                          : static_cast<double>(voiced_.size()) * frameSeconds;
        return now;
    }

    std::optional<QString> finishPhrase(Result& result) override {
        result = {};
        if (!open_) {
            return std::nullopt;
        }
        open_ = false;
        // The model normalises each utterance by its own cepstral mean, so a phrase is decoded
        // whole once it is complete: each is heard alike, whatever came before it. Quiet around
        // the speech is kept only as far as the model needs for a lead-in and a tail of silence,
        // over a steady hiss, so that long or digitally silent stretches do not weigh on the
        // mean.
        const std::vector<std::int16_t> heard = speechAudio();
        if (ps_start_utt(ps_) < 0 ||
            ps_process_raw(ps_, heard.data(), heard.size(), FALSE, TRUE) < 0 ||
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
            // The first words of a longer command may be followed by its rest. Only the
            // first words of one are nothing to act on.
            const QString joined = words.join(u' ');
            const bool whole = phrases_.contains(joined);
            result = {whole ? text : QString(), whole, measured.frameScore,
                      beginnings_.contains(joined)};
            return std::nullopt;
        }
        // No transcript: the loop's phones are no words, and an open-vocabulary pass at these
        // beam widths costs seconds.
        result = {QString(), false, measured.frameScore};
        return std::nullopt;
    }

    std::optional<QString> resumePhrase() override {
        open_ = hasGrammar_; // the audio so far is kept until the next startPhrase
        return std::nullopt;
    }

    void cancelPhrase() override {
        open_ = false; // nothing has been decoded yet
    }

private:
    // Counts the frame as speech when it completes a run of voiced frames long enough, or
    // continues one.
    void markSpeech(std::size_t frame) {
        const bool above = aboveBackground(frame);
        candidate_.push_back(above && voiced_[frame]);
        spoken_.push_back(false);
        run_ = candidate_.back() ? run_ + 1 : 0;
        const auto needed = static_cast<std::size_t>(std::max(options_.speechRun, 1));
        if (run_ < needed) {
            return;
        }
        for (std::size_t i = frame + 1 - std::min(run_, needed); i <= frame; ++i) {
            speakerPeak_ = std::max(speakerPeak_, powers_[i]);
        }
        std::fill(spoken_.end() - static_cast<std::ptrdiff_t>(std::min(run_, needed)),
                  spoken_.end(), true);
        if (run_ == needed) {
            speechFrames_ += needed;
            if (!speech_.heardSpeech) {
                firstSpeech_ = frame + 1 - needed;
                speech_.heardSpeech = true;
                speech_.speechStart = static_cast<double>(firstSpeech_) * frameSeconds;
            }
        } else {
            ++speechFrames_;
        }
        lastSpeech_ = frame;
        speech_.speechEnd = static_cast<double>(frame + 1) * frameSeconds;
    }

    // Whether the frame stands out of the quietest frame of the last few seconds: of the room's
    // noise, or of the dips of babble or music. Exact zeros are quieter than anything; a frame
    // of them is never above.
    bool aboveBackground(std::size_t frame) {
        double energy = 0;
        const std::int16_t* x = audio_.data() + frame * samplesPerFrame;
        for (std::size_t j = 0; j < samplesPerFrame; ++j) {
            energy += static_cast<double>(x[j]) * x[j];
        }
        powers_.push_back(energy / samplesPerFrame + 1e-3);
        if (options_.backgroundMargin <= 0) {
            return true;
        }
        const auto span = static_cast<std::size_t>(options_.backgroundSeconds / frameSeconds);
        const std::size_t from = powers_.size() > span ? powers_.size() - span : 0;
        const double quietest =
            *std::min_element(powers_.begin() + static_cast<std::ptrdiff_t>(from), powers_.end());
        if (10 * std::log10(powers_.back() / quietest) <= options_.backgroundMargin) {
            return false;
        }
        return !speech_.heardSpeech || options_.speakerRange <= 0 ||
               10 * std::log10(speakerPeak_ / powers_.back()) < options_.speakerRange;
    }

    // The first frame of the speaker's own speech: of a run of voiced frames within
    // speakerOnsetRange of their loudest. Talk behind them that opened the phrase before they
    // spoke is left out.
    std::size_t speakerStart() const {
        const auto needed = static_cast<std::size_t>(std::max(options_.speechRun, 1));
        const double floor = speakerPeak_ / std::pow(10.0, options_.speakerOnsetRange / 10);
        std::size_t run = 0;
        for (std::size_t frame = firstSpeech_; frame <= lastSpeech_; ++frame) {
            run = candidate_[frame] && powers_[frame] >= floor ? run + 1 : 0;
            if (run == needed) {
                return frame + 1 - needed;
            }
        }
        return firstSpeech_;
    }

    // What the decoder hears: the speech with a lead-in and a tail, the rest left out, over a
    // steady hiss. The hiss is the same for every phrase. A pause inside the speech longer than
    // a tail and a lead-in, as when the rest of a command followed after a while, is cut to
    // them.
    std::vector<std::int16_t> speechAudio() const {
        const std::vector<std::int16_t>& source = options_.decodeCleaned ? cleaned_ : audio_;
        const std::size_t frames = std::min(voiced_.size(), source.size() / samplesPerFrame);
        std::size_t from = 0;
        std::size_t to = frames;
        if (speech_.heardSpeech) {
            const std::size_t first = speakerStart();
            from = first > leadInFrames ? first - leadInFrames : 0;
            to = std::min(frames, lastSpeech_ + 1 + tailFrames);
        }
        // The frames of a long pause that are neither the tail of the speech before it nor the
        // lead-in of the speech after it.
        std::vector<bool> cut(frames, false);
        if (speech_.heardSpeech) {
            std::size_t pause = 0; // the pause's first frame, while in one
            bool inPause = false;
            for (std::size_t frame = std::max(from, firstSpeech_);
                 frame < to && frame <= lastSpeech_; ++frame) {
                if (!spoken_[frame]) {
                    pause = inPause ? pause : frame;
                    inPause = true;
                    continue;
                }
                if (inPause && frame - pause > tailFrames + leadInFrames) {
                    std::fill(cut.begin() + static_cast<std::ptrdiff_t>(pause + tailFrames),
                              cut.begin() + static_cast<std::ptrdiff_t>(frame - leadInFrames),
                              true);
                }
                inPause = false;
            }
        }
        std::vector<std::int16_t> heard;
        heard.reserve((to - from) * samplesPerFrame);
        for (std::size_t frame = from; frame < to; ++frame) {
            if (!cut[frame]) {
                const auto at =
                    source.begin() + static_cast<std::ptrdiff_t>(frame * samplesPerFrame);
                heard.insert(heard.end(), at, at + static_cast<std::ptrdiff_t>(samplesPerFrame));
            }
        }
        std::minstd_rand hiss(1);
        std::normal_distribution<float> gauss(0.0F,
                                              static_cast<float>(options_.noiseFloor * 32768.0));
        for (std::int16_t& sample : heard) {
            const float s = std::clamp(sample + gauss(hiss), -32768.0F, 32767.0F);
            sample = static_cast<std::int16_t>(std::lrint(s));
        }
        return heard;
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
        result.coverage =
            std::min(1.0, static_cast<double>(frames) /
                              static_cast<double>(std::max<std::size_t>(speechFrames_, 1)));
        return result;
    }

    ps_decoder_t* ps_;
    PocketSphinxEngine::Options options_;
    bool hasGrammar_ = false;
    bool hasSearch_ = false; // a grammar search was ever set: it must fit every dictionary
    bool open_ = false;
    std::unique_ptr<SpeechFrontEnd> frontEnd_;
    std::vector<std::int16_t> audio_;   // the phrase so far, as it came
    std::vector<std::int16_t> cleaned_; // and through the front end
    std::vector<bool> voiced_;          // per 10 ms frame, from the front end
    std::vector<double> powers_;        // per frame, mean square
    double speakerPeak_ = 0;            // the loudest speech frame's
    std::vector<bool> candidate_;       // per frame, voiced and above the background
    std::vector<bool> spoken_;          // per frame, counted as speech
    std::size_t run_ = 0;               // voiced frames in a row up to the last one
    Activity speech_;
    std::size_t speechFrames_ = 0;
    std::size_t firstSpeech_ = 0; // frames
    std::size_t lastSpeech_ = 0;
    // The grammar's whole phrases and their beginnings, their words joined by spaces.
    QSet<QString> phrases_;
    QSet<QString> beginnings_;
};

} // namespace

PocketSphinxEngine::PocketSphinxEngine()
    : PocketSphinxEngine(Options{}) {}

PocketSphinxEngine::PocketSphinxEngine(Options options)
    : options_(std::move(options)) {}

QStringList PocketSphinxEngine::installedLocales() const {
    const QString& folder = options_.modelFolder;
    if (QFileInfo(acousticModel(folder) + QStringLiteral("/mdef")).isFile() &&
        QFileInfo(options_.dictionaryFile()).isFile()) {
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
    // Wide beams: the grammar is small, so the search stays cheap, and the phone loop is never
    // pruned away early, where a command would win for want of a rival. The loop pays for each
    // phone as it goes while a command's words pay when they are entered, so midway through a
    // phrase the loop can trail the best command by far more than it is ahead at the end: at
    // beams of 1e-80 it was pruned in about one remark in a hundred, which then came out as a
    // command. Only the senones the search reaches are scored; scoring all of them gave the
    // same results, a third slower.
    // No dictionary yet: each grammar brings the words it needs (setPhrases).
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, //
                                   "-hmm", hmm.constData(),  //
                                   "-dict", "/dev/null",     //
                                   "-logfn", "/dev/null",    //
                                   "-beam", "1e-150",        //
                                   "-wbeam", "1e-120",       //
                                   "-pbeam", "1e-150",       //
                                   "-samprate", "16000",     //
                                   "-remove_noise", "no",    //
                                   static_cast<const char*>(nullptr));
    if (!config) {
        return fail(QStringLiteral("The speech recogniser could not be set up."));
    }
    std::unique_ptr<SpeechFrontEnd> frontEnd = SpeechFrontEnd::create(options_.frontEnd, error);
    if (!frontEnd) {
        cmd_ln_free_r(config);
        return nullptr;
    }
    ps_decoder_t* ps = ps_init(config);
    cmd_ln_free_r(config); // the decoder holds its own reference
    if (!ps) {
        return fail(QStringLiteral("The speech model could not be loaded."));
    }
    return std::make_unique<PocketSphinxDecoder>(ps, std::move(frontEnd), options_);
}

} // namespace kestrola
