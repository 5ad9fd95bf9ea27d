/*
 * Runs the built program as a child process on generated audio files and judges it by what a shell
 * would see: exit code, standard output and standard error. Recordings and hand-made WAV headers
 * go into the fixture's temporary folder, and their paths are passed to `detect`. Arguments that
 * are valid text go through `test::runKestrola`; raw bytes go through a direct `posix_spawn`, and
 * both paths answer with a `ProgramRun`. The checks expect gestures as JSON lines on standard
 * output, one-line messages on standard error, exit code 1 for a failed read or write and 2 for a
 * bad command line.
 */
#include "support/KestrolaRun.h"
#include "support/SnapRecordings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrola {
namespace {

// `kestrola detect` on recordings made with sox (the library path it runs is tested in
// OfflineDetectionTest.cpp).

using test::ProgramRun;

ProgramRun kestrola(const QStringList& arguments) {
    return test::runKestrola(arguments, QProcessEnvironment::systemEnvironment(), 60000);
}

// Runs the program with arguments as raw bytes, which QProcess cannot pass when they are not
// valid text: the way a shell passes a file name copied from another system.
ProgramRun kestrolaWithBytes(const QString& folder, std::vector<QByteArray> arguments) {
    // `arguments` is a copy, so the program path can be put in front as argv[0] without changing
    // the caller's list.
    arguments.insert(arguments.begin(), QByteArray(KESTROLA_BINARY));
    // These pointers lead into the byte arrays of `arguments`, so that vector must stay alive and
    // unchanged until the spawn has been made.
    std::vector<char*> argv;
    for (QByteArray& a : arguments) {
        argv.push_back(a.data());
    }
    // The spawned program finds the end of its arguments by this null pointer, since no count is
    // passed.
    argv.push_back(nullptr);
    // Output goes to files, not pipes: the parent reads only after the child has ended, and a
    // child blocked on a full pipe would never end. `folder` must exist, as O_CREAT makes only the
    // file. O_TRUNC lets one folder serve several runs without old output showing up.
    const QByteArray out = QFile::encodeName(folder + QStringLiteral("/stdout"));
    const QByteArray err = QFile::encodeName(folder + QStringLiteral("/stderr"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] is used as a path. It returns an error number
    // instead of setting errno, hence the comparison with 0 below.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun r;
    int status = 0;
    // The order matters: waitpid runs only after a successful spawn, as pid would otherwise still
    // be 0, which means any child of the process group. WEXITSTATUS is meaningful only after
    // WIFEXITED, so a child killed by a signal returns here with `finished` not set. The wait has
    // no time limit.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return r;
    }
    r.finished = true;
    r.exitCode = WEXITSTATUS(status);
    // A file that cannot be opened reads as empty text, the same as a child that wrote nothing.
    const auto read = [](const QByteArray& path) {
        QFile f(QFile::decodeName(path));
        return f.open(QIODevice::ReadOnly) ? test::programText(f.readAll()) : QString();
    };
    r.out = read(out);
    r.err = read(err);
    return r;
}

class DetectCommandTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // `count` snaps with `gap` seconds between the end of one and the start of the next, after
    // 0.5 s of quiet, ending right after the last snap (the command adds the trailing silence).
    QString snaps(const QString& name, int count, const QString& gap, const QStringList& format) {
        // An empty string means that the recording could not be made; callers assert on it before
        // running the program, so that a sox failure is not taken for a detection failure.
        const QString out = dir.filePath(name);
        return test::writeSnaps(out, count, gap.toDouble(), 0.5, 0, 1, format) ? out : QString();
    }
};

TEST_F(DetectCommandTest, ReportsTheGesturesOfRecordingsInAnyFormat) {
    struct Case {
        const char* name;
        int snaps;
        const char* gap;
        QStringList format;
        QString expected;
    };
    // The gap runs from the end of one snap to the start of the next. A recording of two snaps
    // lasts about 1.04 s, so a snap takes about (1.04 - 0.5 - 0.054) / 2 = 0.243 s and the starts
    // lie about 0.3 s apart, within the 0.45 s that still joins snaps into one gesture. The
    // expected text stops before the time, which is not compared here.
    const Case cases[] = {
        {"double.wav", 2, "0.054", {}, QStringLiteral("{\"snaps\": 2, ")},
        {"single.wav", 1, "0", {}, QStringLiteral("{\"snaps\": 1, ")},
        {"triple.flac", 3, "0.054", {"-r", "44100", "-c", "2"}, QStringLiteral("{\"snaps\": 3, ")},
        {"double.ogg", 2, "0.054", {"-r", "22050"}, QStringLiteral("{\"snaps\": 2, ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file =
            snaps(QString::fromLatin1(c.name), c.snaps, QString::fromLatin1(c.gap), c.format);
        ASSERT_FALSE(file.isEmpty()) << "sox could not build the recording";
        const ProgramRun r = kestrola({QStringLiteral("detect"), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Skipping empty parts drops the piece after the final newline. Exactly one line means one
        // gesture: a double snap reported as two singles would give two lines.
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << r.out.toStdString();
        EXPECT_TRUE(lines[0].startsWith(c.expected)) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty());
    }
}

TEST_F(DetectCommandTest, OpensAFileWhoseNameIsNotValidText) {
    // The recording is made under a plain name first, because `snaps` takes a QString, which
    // cannot hold the odd bytes; the rename then works on raw bytes.
    const QString made = snaps(QStringLiteral("made.wav"), 2, QStringLiteral("0.054"), {});
    ASSERT_FALSE(made.isEmpty());
    const QByteArray folder = QFile::encodeName(dir.path());
    // A hex escape runs on for as long as hex digits follow. The dot ends this one; a letter from
    // a to f in its place would become part of the escape.
    const QByteArray odd = folder + "/snap-\xff\xfe.wav"; // Latin-1 bytes, never valid UTF-8
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), odd.constData()), 0);
    // QTemporaryDir cannot remove a name Qt cannot spell either.
    struct Remove {
        QByteArray path;
        // Runs when the test body ends, also after a failed ASSERT, and so before the fixture
        // destroys `dir`.
        ~Remove() { ::unlink(path.constData()); }
    } remove{odd};

    const QString output = dir.filePath(QStringLiteral("output"));
    ASSERT_TRUE(QDir().mkpath(output));
    // The odd name must work both as a plain argument and after `--`, which ends the options.
    for (const std::vector<QByteArray>& arguments :
         {std::vector<QByteArray>{"detect", odd}, std::vector<QByteArray>{"detect", "--", odd}}) {
        SCOPED_TRACE(arguments.back().toStdString());
        const ProgramRun r = kestrolaWithBytes(output, arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("{\"snaps\": 2, "))) << r.out.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
    // A missing file of such a name is still reported in one line.
    const ProgramRun missing = kestrolaWithBytes(output, {"detect", folder + "/gone-\xff.wav"});
    // Only the two ends of the message are compared, so the test does not fix how the invalid byte
    // in the name is shown.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("kestrola: cannot read audio file '")))
        << missing.err.toStdString();
    EXPECT_TRUE(missing.err.endsWith(QStringLiteral("': no such file\n")))
        << missing.err.toStdString();
}

TEST_F(DetectCommandTest, ScoresListEveryWindowInOrder) {
    const QString file = snaps(QStringLiteral("scores.wav"), 2, QStringLiteral("0.054"), {});
    ASSERT_FALSE(file.isEmpty());
    const ProgramRun r = kestrola({QStringLiteral("detect"), QStringLiteral("--scores"), file});
    ASSERT_EQ(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QRegularExpression windowLine(QStringLiteral(
        R"(^\{"start": (\d+\.\d{3}), "end": (\d+\.\d{3}), "score": [01]\.\d{4}\}$)"));
    const QRegularExpression gestureLine(
        QStringLiteral(R"(^\{"snaps": (\d+), "time": (\d+\.\d{3})\}$)"));
    // `windows` is both the count and the index of the next expected window. With index 2 the line
    // must say start 0.250 and end 0.750. Multiples of 0.125 are exact in binary, so the three
    // decimals can be compared as text.
    int windows = 0;
    int gestures = 0;
    // Still empty until the first window line, so a gesture printed before any window fails the
    // comparison below.
    QString lastEnd;
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        if (const QRegularExpressionMatch w = windowLine.match(line); w.hasMatch()) {
            EXPECT_EQ(w.captured(1), QString::number(windows * 0.125, 'f', 3));
            EXPECT_EQ(w.captured(2), QString::number(windows * 0.125 + 0.5, 'f', 3));
            lastEnd = w.captured(2);
            ++windows;
        } else if (const QRegularExpressionMatch g = gestureLine.match(line); g.hasMatch()) {
            EXPECT_EQ(g.captured(1), QStringLiteral("2"));
            // Printed right after the window that finished it, with that window's end.
            EXPECT_EQ(g.captured(2), lastEnd);
            ++gestures;
        } else {
            ADD_FAILURE() << "not a line of the output";
        }
    }
    // 1.04 s of recording plus 1.0 s of silence: windows ending at 0.5 … 2.0 s.
    EXPECT_EQ(windows, 13);
    // With a recording of about 2.04 s including the silence, the last window that fits ends at
    // 0.5 + 12 × 0.125 = 2.0 s, which makes 13.
    EXPECT_EQ(gestures, 1);
    // A threshold above every score finds nothing.
    const ProgramRun none = kestrola(
        {QStringLiteral("detect"), QStringLiteral("--threshold"), QStringLiteral("1"), file});
    // Finding no gesture is a success with empty output, not an error.
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.isEmpty()) << none.out.toStdString();
}

TEST_F(DetectCommandTest, OutputThatCannotBeWrittenIsAFailure) {
    const QString recording = snaps(QStringLiteral("double.wav"), 2, QStringLiteral("0.1"), {});
    ASSERT_FALSE(recording.isEmpty());
    // /dev/full can be opened, but writes to it fail with "no space left". Both arguments lists
    // print something, one after reading audio and one without any, so the failure must be noticed
    // on either path.
    for (const QStringList& arguments :
         {QStringList{"detect", "--scores", recording}, QStringList{"--help"}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun p = test::runKestrola(
            arguments, QProcessEnvironment::systemEnvironment(), 60000,
            [](QProcess& process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); });
        // Checked first, since an exit code says nothing about a run that did not finish.
        ASSERT_TRUE(p.finished);
        EXPECT_EQ(p.exitCode, 1);
        const QString& err = p.err;
        EXPECT_TRUE(err.startsWith(QStringLiteral("kestrola: cannot write the output")))
            << err.toStdString();
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1);
    }
}

// The message expected for an early end, with the time rounded to milliseconds: 478 frames at
// 16000 Hz are 0.029875 s, shown as 0.030. Both values go into one `arg` call, so a percent sign
// in the file name is not taken for a placeholder.
QString endsEarly(const QString& file, double seconds) {
    return QStringLiteral("kestrola: cannot read audio file '%1': the file ends early at %2 s; the "
                          "rest was not read\n")
        .arg(file, QString::number(seconds, 'f', 3));
}

TEST_F(DetectCommandTest, AFileShorterThanItsHeaderSaysIsAFailure) {
    // 16-bit WAVs made by hand: the audio data the header announces against what the file holds.
    struct Case {
        const char* name;
        quint32 rate;
        quint16 channels;
        quint32 announced;
        quint32 present;
        int exitCode;
        qint64 endsAfter; // frames read before the early end, or -1
        const char* err;  // any other message, after the file name
    };
    // A frame is 2 bytes per channel, so 4 bytes in stereo. With 4000 bytes announced, 3996
    // present leave 999 whole frames and one missing, a failure; 3998 leave 999 frames and half of
    // another, which is accepted.
    const Case cases[] = {
        // A 1 s recording cut to 1,000 bytes: 478 whole frames are left.
        {"cut.wav", 16000, 1, 32000, 1000 - 44, 1, 478, ""},
        // One whole stereo frame missing is an early end; less than one is a partial last frame.
        {"frame-short.wav", 16000, 2, 4000, 3996, 1, 999, ""},
        {"half-frame-short.wav", 16000, 2, 4000, 3998, 0, -1, ""},
        {"byte-short.wav", 16000, 2, 4000, 3999, 0, -1, ""},
        {"odd-size.wav", 16000, 2, 3998, 3998, 0, -1, ""},
        {"complete.wav", 16000, 2, 4000, 4000, 0, -1, ""},
        {"no-data.wav", 16000, 1, 32000, 0, 1, 0, ""},
        // Sizes a writer that cannot seek back (to a pipe) leaves for "unknown".
        {"streamed.wav", 16000, 2, 0x7ffff000, 4000, 0, -1, ""},
        {"streamed-ffff.wav", 16000, 2, 0xffffffff, 4000, 0, -1, ""},
        {"rate-zero.wav", 0, 2, 4000, 4000, 1, -1,
         "its header gives a sample rate of 0 Hz, so it cannot be played"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(test::writeWav(file, c.rate, c.channels, c.announced, c.present));
        // `expected` stays empty for the files that must be accepted, so the comparison below also
        // demands that nothing is written to standard error.
        QString expected;
        // Zero is a valid value here (no-data.wav ends at 0.000 s), so -1 marks the absence. The
        // file with a rate of 0 has -1 and never reaches the division.
        if (c.endsAfter >= 0) {
            expected = endsEarly(file, double(c.endsAfter) / c.rate);
        } else if (*c.err != '\0') {
            expected = "kestrola: cannot read audio file '" + file + "': " + c.err + "\n";
        }
        const ProgramRun r = kestrola({QStringLiteral("detect"), file});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, expected);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString(); // silence: no gesture
    }
}

TEST_F(DetectCommandTest, WhatCameBeforeAnEarlyEndIsStillReported) {
    // Two snaps, then a second of quiet of which the last half is cut off.
    const QString wav = dir.filePath(QStringLiteral("cut.wav"));
    // 16 bits in one channel make a frame 2 bytes, which the resize below relies on.
    ASSERT_TRUE(test::writeSnaps(wav, 2, 0.054, 0.5, 1.0, 1, {"-b", "16"}));
    const qint64 frames = test::soxFrames(wav);
    ASSERT_GT(frames, 48000);
    QFile cut(wav);
    constexpr qint64 cutFrames = 24000;
    // Removes 24000 frames, 0.5 s at 48000 Hz, or 48000 bytes, while the header still announces
    // the full length. About 1.54 s remain, enough for the double snap to be finished before the
    // end.
    ASSERT_TRUE(cut.resize(cut.size() - cutFrames * 2)); // sox puts the data chunk last
    // A FLAC of the same cut in half: it stops short of the frame count its header gives.
    const QString flac = dir.filePath(QStringLiteral("whole.flac"));
    ASSERT_TRUE(test::writeSnaps(flac, 2, 0.054, 0.5, 1.0, 1, {}));
    QFile half(flac);
    // Half of the compressed bytes is not half of the playing time, so the exact end is unknown;
    // the checks below only require it to lie after 0 and before the full length.
    ASSERT_TRUE(half.resize(half.size() / 2));

    const ProgramRun r = kestrola({QStringLiteral("detect"), wav});
    EXPECT_EQ(r.exitCode, 1);
    // The gesture found before the early end is printed although the run fails.
    EXPECT_EQ(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("{\"snaps\": 2, "))) << r.out.toStdString();
    EXPECT_EQ(r.err, endsEarly(wav, double(frames - cutFrames) / 48000));

    const ProgramRun f = kestrola({QStringLiteral("detect"), flac});
    EXPECT_EQ(f.exitCode, 1);
    const QRegularExpression line(QStringLiteral(
        "^kestrola: cannot read audio file '.*': the file ends early at (\\d+\\.\\d{3}) s; the "
        "rest was not read\n$"));
    const QRegularExpressionMatch m = line.match(f.err);
    ASSERT_TRUE(m.hasMatch()) << f.err.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), 0.0);
    EXPECT_LT(m.captured(1).toDouble(), double(frames) / 48000);
}

TEST_F(DetectCommandTest, BadInputGivesOneLineAndAFailingExit) {
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio\n");
    f.close();
    // One second of proper audio whose only flaw is its rate, so the rate message is the one to
    // expect.
    const QString lowRate = dir.filePath(QStringLiteral("low-rate.wav"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("4000"),
                                 lowRate, QStringLiteral("trim"), QStringLiteral("0"),
                                 QStringLiteral("1")}),
              0);
    // A WAV header that claims 2^31 - 1 frames a second over 96 KB of silence: nothing may be
    // sized from it.
    const QString hugeRate = dir.filePath(QStringLiteral("huge-rate.wav"));
    QFile h(hugeRate);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    // Copies the bytes in the host's own order, which fits the format only on a little-endian
    // machine.
    const auto u32 = [](quint32 v) {
        return QByteArray(reinterpret_cast<const char*>(&v), 4); // little endian, as WAV is
    };
    const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    constexpr quint32 dataBytes = 96 * 1024;
    // 36 is what follows the RIFF size field besides the samples: 4 for "WAVE", 24 for the fmt
    // chunk and 8 for the data chunk's head. The fields of fmt agree with each other: mono with 2
    // bytes per frame gives a byte rate of 2 × 0x7fffffff = 0xfffffffe, which just fits 32 bits.
    h.write("RIFF" + u32(36 + dataBytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
            u32(0x7fffffff) + u32(0xfffffffe) + u16(2) + u16(16) + "data" + u32(dataBytes) +
            QByteArray(dataBytes, '\0'));
    // Closing flushes the buffered bytes, so the child process reads the complete file.
    h.close();
    struct Case {
        QStringList arguments;
        int exitCode;
        QString message;
    };
    // Exit code 2 stands for a command line that makes no sense, 1 for a sensible one whose file
    // cannot be used. Messages are compared as beginnings, so a case may leave out the later part,
    // as the text file does.
    const Case cases[] = {
        {{"detect"}, 2, "detect needs an audio file"},
        {{"detect", "--threshold"}, 2, "--threshold needs a value from 0 to 1"},
        {{"detect", "--threshold", "loud", text}, 2, "--threshold needs a value from 0 to 1"},
        {{"detect", "--threshold", "1.5", text}, 2, "--threshold needs a value from 0 to 1"},
        {{"detect", "--verbose", text}, 2, "unknown option '--verbose'"},
        {{"detect", text, text}, 2, "unexpected argument"},
        {{"detect", dir.filePath("missing.wav")},
         1,
         "cannot read audio file '" + dir.filePath("missing.wav") + "': no such file"},
        {{"detect", dir.path()}, 1, "cannot read audio file '" + dir.path() + "': it is a folder"},
        {{"detect", text}, 1, "cannot read audio file"},
        {{"detect", lowRate},
         1,
         "cannot read audio file '" + lowRate +
             "': its sample rate of 4000 Hz is outside 8000 to 768000 Hz"},
        {{"detect", hugeRate},
         1,
         "cannot read audio file '" + hugeRate +
             "': its sample rate of 2147483647 Hz is outside 8000 to 768000 Hz"},
        {{"listen", "extra"}, 2, "unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun r = kestrola(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("kestrola: ") + c.message))
            << r.err.toStdString();
        // One newline means that no usage text or second message follows the error.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

} // namespace
} // namespace kestrola
