// `kestrola parse` over a private set of installed applications.
#include "support/KestrolaRun.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test its own temporary home with five desktop entries, and runs the real program with
// its environment pointed there.
class ParseCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        const QString apps = home_.filePath(QStringLiteral("share/applications"));
        ASSERT_TRUE(QDir().mkpath(apps));
        entry(apps, QStringLiteral("calc.desktop"), QStringLiteral("Calculator"));
        // This name and the next share their first word, so "final" fits both while "final cut"
        // fits one.
        entry(apps, QStringLiteral("fcp.desktop"), QStringLiteral("Final Cut Pro"));
        entry(apps, QStringLiteral("mix.desktop"), QStringLiteral("Final Mix"));
        entry(apps, QStringLiteral("cafe.desktop"), QString::fromUtf8("Café Olé"));
        entry(apps, QStringLiteral("pw.desktop"), QStringLiteral("1Password"));
    }

    // ASSERT_TRUE needs a function returning void. A failure leaves just this function, so SetUp
    // goes on to the next entry, but gtest then skips the test body.
    static void entry(const QString& folder, const QString& file, const QString& name) {
        QFile f(folder + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\n")
                    .arg(name)
                    .toUtf8());
    }

    kestrola::test::ProgramRun run(const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        // The data folder is not created, so no application of the user running the tests joins
        // the five; the entries are found through XDG_DATA_DIRS, which names the parent of
        // "applications".
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home_.filePath(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        return kestrola::test::runKestrola(QStringList{QStringLiteral("parse")} + args, env);
    }

    QTemporaryDir home_;
};

} // namespace

TEST_F(ParseCommand, AnswersAsJson) {
    struct Case {
        QStringList args;
        const char* json; // UTF-8
    };
    // The option is taken before or after the phrase, and it turns off number words along with
    // short names: "open one password" finds 1Password without it and nothing with it.
    const Case cases[] = {
        {{QStringLiteral("Open Calculator")},
         R"({"command":"open","id":"calc.desktop","name":"Calculator"})"},
        {{QStringLiteral("close final cut")},
         R"({"command":"close","id":"fcp.desktop","name":"Final Cut Pro"})"},
        {{QStringLiteral("switch to final")}, R"({"command":"ambiguous"})"},
        {{QStringLiteral("--no-short-names"), QStringLiteral("open final cut")},
         R"({"command":"unknown"})"},
        {{QStringLiteral("open one password")},
         R"({"command":"open","id":"pw.desktop","name":"1Password"})"},
        {{QStringLiteral("open one password"), QStringLiteral("--no-short-names")},
         R"({"command":"unknown"})"},
        {{QString::fromUtf8("Launch CAFÉ OLÉ")},
         "{\"command\":\"open\",\"id\":\"cafe.desktop\",\"name\":\"Café Olé\"}"},
        {{QStringLiteral("Never mind.")}, R"({"command":"cancel"})"},
        {{QStringLiteral("")}, R"({"command":"unknown"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const kestrola::test::ProgramRun r = run(c.args);
        // A phrase that is unknown or ambiguous is still an answer, so it exits with 0 too.
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Compared as objects, so key order and spacing don't matter. Output that is no JSON
        // parses to an empty object, which equals none of the expected ones.
        EXPECT_EQ(QJsonDocument::fromJson(r.out.toUtf8()).object(),
                  QJsonDocument::fromJson(QByteArray(c.json)).object())
            << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith(u'\n'));
    }
}

TEST_F(ParseCommand, BadArgumentsGetOneLineAndFail) {
    // No phrase, two phrases and an option that does not exist. The empty list differs from the
    // empty phrase above, which is a valid argument and answers "unknown".
    const QStringList cases[] = {
        {},
        {QStringLiteral("open calculator"), QStringLiteral("now")},
        {QStringLiteral("--short-names"), QStringLiteral("open calculator")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const kestrola::test::ProgramRun r = run(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    }
}
