// `kestrola transcribe` for real: espeak-ng speaks commands, a user's phrase and an ordinary
// remark, and pocketsphinx hears them against the applications of a temporary folder and the
// user's commands of a temporary settings file.

#include "platform/linux/JsonPreferencesStore.h"
#include "settings/CommandLibrary.h"
#include "support/KestrolaRun.h"
#include "support/SnapRecordings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace kestrola::test {
namespace {

// The result of one run: a JSON object per line of output. The code stays -1 when the program did
// not finish, so a check for any real exit code fails.
struct Transcript {
    int code = -1;
    std::vector<QJsonObject> lines;
    QString errors;
};

// Keeps recordings, applications and settings in one temporary folder. SetUp writes what the
// program will look up, speak() makes the audio, and transcribe() runs the program with its
// environment pointed at the same folder.
class TranscribeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString apps = dir.filePath(QStringLiteral("share/applications"));
        ASSERT_TRUE(QDir().mkpath(apps));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
        // The file name is the application's name without spaces in lower case: "Text Editor"
        // becomes texteditor.desktop.
        for (const char* name : {"Calculator", "Inkscape", "Text Editor"}) {
            QFile entry(apps + u'/' + QString::fromLatin1(name).remove(u' ').toLower() +
                        QStringLiteral(".desktop"));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=" + QByteArray(name) +
                        "\nExec=true\n");
        }
        // The path has to match the XDG_CONFIG_HOME that transcribe() sets, "config", or the
        // program would not find the "Start the backup" phrase saved here.
        JsonPreferencesStore store(dir.filePath(QStringLiteral("config/kestrola/settings.json")));
        CommandLibrary library = CommandLibrary::load(store);
        library.entries.emplace(
            QUuid::createUuid(),
            CommandLibrary::Entry{QStringLiteral("Backup"), QStringLiteral("true"),
                                  QStringLiteral("Start the backup"), std::nullopt});
        ASSERT_EQ(library.save(store), std::nullopt);
    }

    // Speaks the text into a WAV file called after `name` and returns its path. It returns a
    // value, so it can't use ASSERT: after a failure the path still comes back, and the caller
    // goes on with a file that may not exist.
    QString speak(const QString& name, const QString& text) {
        const QString path = dir.filePath(name + QStringLiteral(".wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"),
                                                   QStringLiteral("-w"), path, text});
        EXPECT_TRUE(espeak.waitForFinished(20000)) << "espeak-ng is needed (scripts/"
                                                      "install-deps.sh --test)";
        EXPECT_EQ(espeak.exitCode(), 0);
        return path;
    }

    Transcript transcribe(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        const ProgramRun program =
            runKestrola(QStringList{QStringLiteral("transcribe")} + arguments, env, 60000);
        Transcript run;
        // Leaves before the output is read, so a run that was cut short can't pass for one that
        // heard nothing.
        if (!program.finished) {
            return run;
        }
        run.code = program.exitCode;
        run.errors = program.err;
        // The output ends in a newline, and skipping empty parts keeps that from adding a line. A
        // line that is no JSON becomes an empty object but still counts in the number of lines.
        for (const QString& line : program.out.split(u'\n', Qt::SkipEmptyParts)) {
            run.lines.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
        }
        return run;
    }

    QTemporaryDir dir;
};

// Each phrase is first transcribed from its own recording, then four of them from one joined
// recording, to show that the pauses alone part them.
TEST_F(TranscribeTest, HearsTheCommandsAndTheUsersPhraseOnePhrasePerPause) {
    struct Case {
        const char* said;
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"open calculator", "open calculator"},
        {"close calculator", "close calculator"},
        {"cancel", "cancel"},
        {"start the backup", "start the backup"},
        {"open inkscape", "open inkscape"}, // a name the dictionary lacks
    };
    QStringList files;
    for (const Case& c : cases) {
        // The spaces become underscores for the file name alone: "open calculator" is spoken into
        // open_calculator.wav.
        files << speak(QString::fromLatin1(c.said).replace(u' ', u'_'),
                       QString::fromLatin1(c.said));
        const Transcript run = transcribe({files.back()});
        ASSERT_EQ(run.code, 0) << run.errors.toStdString();
        ASSERT_EQ(run.lines.size(), 1u) << c.said;
        EXPECT_EQ(run.lines[0][QStringLiteral("text")].toString(), QLatin1String(c.heard));
        EXPECT_LT(run.lines[0][QStringLiteral("start")].toDouble(),
                  run.lines[0][QStringLiteral("end")].toDouble());
    }

    // The first four in one recording, a second apart: one line each, in order.
    files.removeLast();
    const QString together = dir.filePath(QStringLiteral("together.wav"));
    // Each piece padded with a second of silence after it.
    QStringList padded;
    // "pad 0 1" adds nothing before the phrase and one second after it, so the last phrase is
    // followed by silence too.
    for (int i = 0; i < files.size(); ++i) {
        const QString out = dir.filePath(QStringLiteral("padded%1.wav").arg(i));
        QProcess pad;
        pad.start(QStringLiteral("sox"),
                  {files[i], out, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")});
        ASSERT_TRUE(pad.waitForFinished(20000));
        ASSERT_EQ(pad.exitCode(), 0);
        padded << out;
    }
    QProcess sox;
    // Given several inputs, sox joins them in order into the last file named.
    sox.start(QStringLiteral("sox"), padded << together);
    ASSERT_TRUE(sox.waitForFinished(20000));
    ASSERT_EQ(sox.exitCode(), 0);
    const Transcript run = transcribe({together});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    // An assertion, because the loop below indexes four lines.
    ASSERT_EQ(run.lines.size(), 4u);
    // Starts below zero so that the first phrase may begin at 0. After that each phrase has to
    // start later than the one before it ended, which rules out overlaps and a wrong order.
    double last = -1;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.lines[i][QStringLiteral("text")].toString(), QLatin1String(cases[i].heard));
        EXPECT_GT(run.lines[i][QStringLiteral("start")].toDouble(), last);
        last = run.lines[i][QStringLiteral("end")].toDouble();
    }
}

TEST_F(TranscribeTest, ACommandWithAPauseInsideIsHeardWholeAndItsBeginningAloneIsNothing) {
    // "launch", a second of quiet, "calculator"; and "launch" with nothing after it.
    const QString first = speak(QStringLiteral("launch"), QStringLiteral("launch"));
    const QString rest = speak(QStringLiteral("calculator"), QStringLiteral("calculator"));
    const QString paused = dir.filePath(QStringLiteral("paused.wav"));
    // The quiet is added to the end of "launch", and the second word is then joined on, so the
    // pause falls inside the command.
    ASSERT_TRUE(
        sox({first, paused, QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")}));
    const QString split = dir.filePath(QStringLiteral("split.wav"));
    ASSERT_TRUE(sox({paused, rest, split}));

    Transcript run = transcribe({split});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0][QStringLiteral("text")].toString(), QStringLiteral("launch calculator"));
    EXPECT_GT(run.lines[0][QStringLiteral("end")].toDouble(), 1.5); // to the end of the rest

    // The same word without its rest still makes a line and exits with 0, but its text is empty:
    // "launch" names no application.
    run = transcribe({first});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0][QStringLiteral("text")].toString(), QString());
}

TEST_F(TranscribeTest, AnOrdinaryRemarkIsNoCommand) {
    const Transcript run =
        transcribe({speak(QStringLiteral("remark"), QStringLiteral("the weather is nice today"))});
    ASSERT_EQ(run.code, 0) << run.errors.toStdString();
    // The remark counts as a phrase and so gets its line, unlike silence, which gets none.
    ASSERT_EQ(run.lines.size(), 1u);
    // A missing "text" would pass as well, since toString() then gives a null string and QString
    // compares null and empty as equal.
    EXPECT_EQ(run.lines[0][QStringLiteral("text")].toString(), QString());
}

// Builds the exact message expected for a file cut short. The time has three decimals, so 239
// frames at 16000 Hz, 0.0149375 s, are told as 0.015 s.
QString endsEarly(const QString& file, double seconds) {
    return QStringLiteral("kestrola: cannot read audio file '%1': the file ends early at %2 s; the "
                          "rest was not read\n")
        .arg(file, QString::number(seconds, 'f', 3));
}

TEST_F(TranscribeTest, APhraseBeforeAnEarlyEndIsHeardThenTheEndIsTold) {
    // The command, a second of quiet, and the last half second of it cut off.
    const QString padded = dir.filePath(QStringLiteral("padded.wav"));
    // One channel of 16 bits makes a frame two bytes, which the cut below counts on.
    ASSERT_TRUE(
        sox({speak(QStringLiteral("said"), QStringLiteral("open calculator")), QStringLiteral("-b"),
             QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), padded,
             QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")}));
    // Counted before the cut, since the expected time is worked out from the full length.
    const qint64 frames = soxFrames(padded);
    const qint64 rate = 22050; // espeak-ng's
    // Makes sure that there is more than a second of audio, so taking off half a second can't
    // reach past its start.
    ASSERT_GT(frames, rate);
    QFile cut(padded);
    // Half a second is 11025 frames of two bytes, so 22050 bytes go. The header is left as it was
    // and still announces them.
    ASSERT_TRUE(cut.resize(cut.size() - rate / 2 * 2)); // sox puts the data chunk last

    const Transcript run = transcribe({padded});
    // The run counts as failed although the phrase was heard, so a caller has to read both the
    // lines and the exit code.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.errors, endsEarly(padded, double(frames - rate / 2) / rate));
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0][QStringLiteral("text")].toString(), QStringLiteral("open calculator"));
}

// Compares the size a header announces with the bytes that follow it. A frame is four bytes here,
// two channels of two bytes each.
TEST_F(TranscribeTest, AFileThatDoesNotHoldWhatItsHeaderSaysIsTold) {
    // 16 kHz stereo 16-bit WAVs made by hand, all silence.
    struct Case {
        const char* name;
        quint32 rate;
        quint32 announced;
        quint32 present;
        int code;
        qint64 endsAfter; // frames read before the early end, or -1
        const char* err;  // any other message, after the file name
    };
    // The first file announces 64000 bytes, 16000 frames or one second, but holds 1000 - 44 = 956
    // bytes, which is 239 frames. The second holds 3998 of 4000 bytes, so 999 whole frames and
    // half of the last one; that small a gap is accepted without a message. The third has all its
    // bytes, but a rate of 0.
    const Case cases[] = {
        {"cut.wav", 16000, 64000, 1000 - 44, 1, 239, ""}, // 1 s cut to 1,000 bytes
        {"half-frame-short.wav", 16000, 4000, 3998, 0, -1, ""},
        {"rate-zero.wav", 0, 4000, 4000, 1, -1,
         "its header gives a sample rate of 0 Hz, so it cannot be played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeWav(file, c.rate, 2, c.announced, c.present));
        QString expected;
        // The file with a rate of 0 has -1 here, so it takes the other branch and its rate is not
        // divided by.
        if (c.endsAfter >= 0) {
            expected = endsEarly(file, double(c.endsAfter) / c.rate);
        } else if (*c.err != '\0') {
            expected = "kestrola: cannot read audio file '" + file + "': " + c.err + "\n";
        }
        const Transcript run = transcribe({file});
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.errors, expected);
        EXPECT_TRUE(run.lines.empty()); // silence: no phrase
    }
}

TEST_F(TranscribeTest, AFileThatCannotBeReadFailsWithOneLine) {
    const Transcript missing = transcribe({dir.filePath(QStringLiteral("nothing.wav"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.errors.startsWith(QStringLiteral("kestrola: ")))
        << missing.errors.toStdString();
    EXPECT_TRUE(missing.lines.empty());
    // No file at all is a mistake in the arguments and exits with 2, apart from the 1 of a file
    // that can't be read.
    EXPECT_EQ(transcribe({}).code, 2);
}

} // namespace
} // namespace kestrola::test
