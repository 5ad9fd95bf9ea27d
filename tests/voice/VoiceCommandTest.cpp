/*
 * Checks how a phrase, spoken or typed, is cut into words, read as a command and matched to an
 * application. Most tests run tables of phrases against a shared set of constant applications,
 * whose names are chosen to collide, to carry accents or to hold digits. Others go the opposite
 * way: the catalogue's phrases are parsed back to the applications they were made from, and a
 * user's command phrase is followed through the splitter, the grammar and the command library,
 * which have to agree on its words.
 */
#include "voice/VoiceCommand.h"

#include "settings/CommandLibrary.h"
#include "voice/VoiceGrammar.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrola;

namespace {

// Builds an application whose file name is its ID, so show() and the expected strings can tell
// applications apart by ID even when their names match.
Assignment app(const QString& name, const QString& id, bool maximize = false) {
    Assignment a;
    a.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/") + id);
    a.bundleID = id;
    a.name = name;
    a.maximize = maximize;
    return a;
}

// Takes its argument by value, so the shared constant keeps its flag and the changed copy is
// returned.
Assignment unmaximized(Assignment a) {
    a.maximize = false;
    return a;
}

// Writes a command as the text that the table expects. Just open and close read app(), as the
// other kinds name no application.
std::string show(const VoiceCommand& c) {
    switch (c.kind()) {
    case VoiceCommand::Kind::open:
        return "open " + c.app()->bundleID.toStdString();
    case VoiceCommand::Kind::close:
        return "close " + c.app()->bundleID.toStdString();
    case VoiceCommand::Kind::cancel:
        return "cancel";
    case VoiceCommand::Kind::unknown:
        return "unknown";
    case VoiceCommand::Kind::ambiguous:
        return "ambiguous";
    }
    // Reached for a value outside the listed kinds; it equals no expected text, so such a command
    // fails its case.
    return "?";
}

const Assignment safari = app(QStringLiteral("Safari"), QStringLiteral("safari.desktop"));
// The one shared application with the flag set, so a test can see that parsing clears it.
const Assignment calculator =
    app(QStringLiteral("Calculator"), QStringLiteral("calc.desktop"), /*maximize*/ true);
// The whole of this name is the first word of the next, so "notes" is an exact name and a short
// one at once.
const Assignment notes = app(QStringLiteral("Notes"), QStringLiteral("notes.desktop"));
const Assignment notesArchive =
    app(QStringLiteral("Notes Archive"), QStringLiteral("notes-archive.desktop"));
const Assignment finalCut = app(QStringLiteral("Final Cut Pro"), QStringLiteral("fcp.desktop"));
const Assignment finalMix = app(QStringLiteral("Final Mix"), QStringLiteral("mix.desktop"));
const Assignment xSomething = app(QStringLiteral("X Something"), QStringLiteral("xs.desktop"));
const Assignment x = app(QStringLiteral("X"), QStringLiteral("x.desktop"));
// x with a combining accent has no precomposed form: two code points, one character.
const Assignment xAcuteSomething =
    app(QString::fromUtf8("X\u0301 Something"), QStringLiteral("xas.desktop"));
const Assignment onePassword =
    app(QStringLiteral("1Password"), QStringLiteral("1password.desktop"));
// Mixes digits and a spelled number to show how number words are read: "three sixty five" gives 3,
// sixty and 5, which fits this name but not "Office 365".
const Assignment office = app(QStringLiteral("Office 3sixty5"), QStringLiteral("office.desktop"));
// Its name is also a verb, so "close close" has to read the first word as the command and the
// second as the name.
const Assignment closeApp = app(QStringLiteral("Close"), QStringLiteral("close.desktop"));
const Assignment cafe = app(QString::fromUtf8("Café Olé"), QStringLiteral("cafe.desktop"));
const Assignment vscode = app(QStringLiteral("Visual Studio Code"), QStringLiteral("code.desktop"));

} // namespace

TEST(VoiceWords, LowerCasedAndCutAtEverythingButLettersAndNumbers) {
    struct Case {
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("Switch to Safari!"),
         {QStringLiteral("switch"), QStringLiteral("to"), QStringLiteral("safari")}},
        {QString::fromUtf8("Don’t"), {QStringLiteral("don"), QStringLiteral("t")}},
        {QStringLiteral("Final Cut Pro 11"),
         {QStringLiteral("final"), QStringLiteral("cut"), QStringLiteral("pro"),
          QStringLiteral("11")}},
        {QString(), {}},
        {QStringLiteral(" ?!… -- "), {}},
        {QString::fromUtf8("ÉMILE—Zola"), {QString::fromUtf8("émile"), QStringLiteral("zola")}},
        // Decomposed accents stay with their letter and compare equal to the composed form.
        {QString::fromUtf8("E\u0301mile"), {QString::fromUtf8("émile")}},
        {QString::fromUtf8("Ærø Straße"), {QString::fromUtf8("ærø"), QString::fromUtf8("straße")}},
        {QString::fromUtf8("\u0301alone"), {QStringLiteral("alone")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(VoiceCommand::words(c.text), c.words);
    }
}

// Each row gives a phrase, the applications installed, whether short names are allowed, and the
// command as show() writes it.
TEST(VoiceParse, Table) {
    struct Case {
        const char* phrase; // UTF-8
        std::vector<Assignment> apps;
        // Allows a name to be said by its leading words, or with its digits as number words. When
        // false the whole name is needed, though its spacing still does not matter:
        // "visualstudiocode" finds Visual Studio Code.
        bool shortNames;
        std::string expected;
    };
    // Four names with different first words, so no row that uses this list can be ambiguous.
    const std::vector<Assignment> common = {safari, calculator, notes, closeApp};
    // A phrase needs a verb at its start and a name after it, so "please open safari" and "switch
    // to" are both unknown. An exact name is settled before short ones: "open notes" finds Notes
    // although Notes Archive begins the same way. A short name ends at a word's end, so "fin" does
    // not find Final Mix, and "open one" does not find 1Password, whose name is a single word.
    // Length is counted in characters, so x with its accent is one, too short although it is two
    // code points.
    const Case cases[] = {
        // Cancel phrases: whole phrases only.
        {"cancel", common, true, "cancel"},
        {"Cancel.", common, true, "cancel"},
        {"never, mind", common, true, "cancel"},
        {"NEVER MIND!", common, false, "cancel"},
        {"cancel that", common, true, "unknown"},
        {"never", common, true, "unknown"},
        // Verbs.
        {"", common, true, "unknown"},
        {"?!", common, true, "unknown"},
        {"Open", common, true, "unknown"},
        {"switch to", common, true, "unknown"},
        {"Switch Safari", common, true, "unknown"},
        {"Switch to Safari!", common, true, "open safari.desktop"},
        {"Launch Calculator", common, true, "open calc.desktop"},
        {"open calculator", common, false, "open calc.desktop"},
        {"Close Calculator", common, true, "close calc.desktop"},
        {"Open close", common, true, "open close.desktop"},
        {"Open close", {safari}, true, "unknown"},
        {"Close close", common, true, "close close.desktop"},
        {"please open safari", common, true, "unknown"},
        // An exact name beats a short one wherever it stands.
        {"open notes", {notes, notesArchive}, true, "open notes.desktop"},
        {"open notes", {notesArchive, notes}, true, "open notes.desktop"},
        {"open notes archive", {notesArchive, notes}, true, "open notes-archive.desktop"},
        // Short names are runs of whole leading words, at least two characters long.
        {"open final", {finalCut, finalMix}, true, "ambiguous"},
        {"open final cut", {finalCut, finalMix}, true, "open fcp.desktop"},
        {"open final cut", {finalCut, finalMix}, false, "unknown"},
        {"open fin", {finalCut, finalMix}, true, "unknown"},
        {"open final cut pro", {finalCut, finalMix}, false, "open fcp.desktop"},
        {"open x", {xSomething}, true, "unknown"},
        {"open x", {xSomething, x}, true, "open x.desktop"},
        {"open x", {x}, false, "open x.desktop"},
        {"open x\u0301", {xAcuteSomething}, true, "unknown"},
        {"open x\u0301 something", {xAcuteSomething}, true, "open xas.desktop"},
        // Number words.
        {"open one password", {onePassword}, true, "open 1password.desktop"},
        {"open one password", {onePassword}, false, "unknown"},
        {"open 1password", {onePassword}, false, "open 1password.desktop"},
        {"open office three sixty five", {office}, true, "open office.desktop"},
        {"open office three sixty five",
         {app(QStringLiteral("Office 365"), QStringLiteral("o365.desktop"))},
         true,
         "unknown"},
        {"open one", {onePassword}, true, "unknown"},
        // Two applications with one key can only be ambiguous.
        {"open notes",
         {notes, app(QStringLiteral("notes"), QStringLiteral("other.desktop"))},
         false,
         "ambiguous"},
        {"open notes", {}, true, "unknown"},
        // Accented names, composed or not.
        {"open café olé", {cafe}, false, "open cafe.desktop"},
        {"OPEN CAFÉ OLÉ", {cafe}, false, "open cafe.desktop"},
        {"open cafe\u0301 ole\u0301", {cafe}, false, "open cafe.desktop"},
        {"open café", {cafe}, true, "open cafe.desktop"},
        {"open café", {cafe}, false, "unknown"},
        {"open cafe ole", {cafe}, true, "unknown"},
        {"switch to visual studio code", {vscode}, false, "open code.desktop"},
        {"switch to visual studio", {vscode}, true, "open code.desktop"},
        {"switch to visualstudiocode", {vscode}, false, "open code.desktop"},
    };
    for (const Case& c : cases) {
        // The same phrase appears with short names on and off, so the trace tells which of the two
        // failed.
        SCOPED_TRACE(std::string(c.phrase) + (c.shortNames ? " (short names)" : ""));
        EXPECT_EQ(show(VoiceCommand::parse(QString::fromUtf8(c.phrase), c.apps, c.shortNames)),
                  c.expected);
    }
}

// The command carries a copy of the application with the maximize flag off, for open and for close
// alike, whatever the list holds.
TEST(VoiceParse, MatchedApplicationComesBackUnmaximized) {
    const std::vector<Assignment> apps = {safari, calculator};
    EXPECT_EQ(VoiceCommand::parse(QStringLiteral("Launch Calculator"), apps, true),
              VoiceCommand::open(unmaximized(calculator)));
    // Shows that comparing commands takes the flag into account; without this, the check above
    // would pass even if the flag came back set.
    EXPECT_NE(VoiceCommand::parse(QStringLiteral("Launch Calculator"), apps, true),
              VoiceCommand::open(calculator));
    EXPECT_EQ(VoiceCommand::parse(QStringLiteral("close calculator"), apps, true),
              VoiceCommand::close(unmaximized(calculator)));
}

TEST(VoiceParse, NameFromTheFileWhenTheEntryHasNone) {
    // The name is left empty, so it has to come from the file: Calculator.app gives "calculator"
    // without its extension. Short names are off, so an extension left in the name would fail the
    // match.
    Assignment bundle;
    bundle.url = QUrl::fromLocalFile(QStringLiteral("/Applications/Calculator.app"));
    bundle.bundleID = QStringLiteral("com.example.calculator");
    EXPECT_EQ(VoiceCommand::parse(QStringLiteral("open calculator"), {bundle}, false),
              VoiceCommand::open(bundle));
}

// Five applications go in and two groups come out, in the order given. The stars have no letters
// or digits, so there is nothing to say for them. "Notes" and "NOTES" come to the same words, and
// both are left out, not just the second, as a phrase for either would be ambiguous.
TEST(VoiceCatalog, OneGroupPerUniqueNonEmptyKey) {
    EXPECT_TRUE(VoiceCommand::catalog({}).empty());

    const Assignment symbols = app(QString::fromUtf8("★ ☆"), QStringLiteral("stars.desktop"));
    const Assignment notesAgain = app(QStringLiteral("NOTES"), QStringLiteral("notes2.desktop"));
    const std::vector<VoiceCommand::Group> groups =
        VoiceCommand::catalog({vscode, symbols, notes, cafe, notesAgain});
    // An assertion, because both groups are indexed below.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].app, vscode);
    EXPECT_EQ(groups[0].id(), QStringLiteral("code.desktop"));
    // The order is fixed: the three ways to open come first, then close. The name keeps its own
    // capitals and accents, unlike the words it is matched by.
    EXPECT_EQ(groups[0].phrases, (QStringList{QStringLiteral("Open Visual Studio Code"),
                                              QStringLiteral("Launch Visual Studio Code"),
                                              QStringLiteral("Switch to Visual Studio Code"),
                                              QStringLiteral("Close Visual Studio Code")}));
    EXPECT_EQ(groups[1].app, cafe);
    EXPECT_EQ(groups[1].phrases.front(), QString::fromUtf8("Open Café Olé"));
}

// A catalogue phrase has to work as it is offered. Final Cut Pro and Final Mix share a word, but
// the phrases hold full names, so neither comes out ambiguous even with short names allowed.
TEST(VoiceCatalog, EveryPhraseParsesBackToItsApplication) {
    const std::vector<Assignment> apps = {vscode, finalCut, finalMix, cafe, onePassword};
    for (const VoiceCommand::Group& group : VoiceCommand::catalog(apps)) {
        for (const QString& phrase : group.phrases) {
            SCOPED_TRACE(phrase.toStdString());
            const VoiceCommand command = VoiceCommand::parse(phrase, apps, true);
            // The first word tells which command to expect. These applications all have the
            // maximize flag off, so they compare equal to what parse returns without
            // unmaximized().
            EXPECT_EQ(command, phrase.startsWith(QStringLiteral("Close"))
                                   ? VoiceCommand::close(group.app)
                                   : VoiceCommand::open(group.app));
        }
    }
}

// A command's voice phrase, the grammar the recogniser listens with, the command's voice ID and
// the grammar's reading of what was heard all split phrases with the one splitter, so a phrase
// written one way and heard (or typed) another finds its command, and parse leaves it to the
// command instead of reading it as an application. The cases are where composing and
// lower-casing can be done in either order: decomposed accents, compatibility letters, a capital
// whose lower case is two code points, jamo that compose into a syllable.
TEST(VoiceWords, ACommandPhraseAndWhatIsHeardForItAgree) {
    struct Case {
        QString phrase; // as the command stores it
        QString heard;  // as the recogniser or the user gives it
        // What both spellings have to be cut into, in lower case and composed form.
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("Scroll-Up!!"),
         QStringLiteral("scroll up"),
         {QStringLiteral("scroll"), QStringLiteral("up")}},
        {QString::fromUtf8("Café au lait"),
         QString::fromUtf8("CAFE\u0301 AU LAIT"),
         {QString::fromUtf8("café"), QStringLiteral("au"), QStringLiteral("lait")}},
        {QString::fromUtf8("E\u0301cran noir"),
         QString::fromUtf8("écran noir"),
         {QString::fromUtf8("écran"), QStringLiteral("noir")}},
        {QString::fromUtf8("İstanbul time"),
         QString::fromUtf8("i\u0307stanbul time"),
         {QString::fromUtf8("i\u0307stanbul"), QStringLiteral("time")}},
        // Kelvin, ångström and ohm signs are the letters K, Å and Ω in composed form.
        {QString::fromUtf8("\u212Aelvin \u212Bngstr\u00F6m"),
         QString::fromUtf8("kelvin ångström"),
         {QStringLiteral("kelvin"), QString::fromUtf8("ångström")}},
        {QString::fromUtf8("\u2126 reading"),
         QString::fromUtf8("ω reading"),
         {QString::fromUtf8("ω"), QStringLiteral("reading")}},
        {QString::fromUtf8("\u1112\u1161\u11AB glass"),
         QString::fromUtf8("한 glass"),
         {QString::fromUtf8("한"), QStringLiteral("glass")}},
        {QString::fromUtf8("Don’t stop"),
         QStringLiteral("don t stop"),
         {QStringLiteral("don"), QStringLiteral("t"), QStringLiteral("stop")}},
    };
    // Café Olé shares its first word with "Café au lait", so a near match is there to be taken by
    // mistake.
    const std::vector<Assignment> apps = {safari, notes, cafe};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase.toStdString() + " / " + c.heard.toStdString());
        // A new library for each case, so a command from an earlier row can't answer for this one.
        CommandLibrary library;
        const QUuid id = QUuid::createUuid();
        library.entries[id] = CommandLibrary::Entry{
            QStringLiteral("Command"), QStringLiteral("true"), c.phrase, {}, {}};
        EXPECT_EQ(VoiceCommand::words(c.phrase), c.words);
        EXPECT_EQ(VoiceCommand::words(c.heard), c.words);
        // The normalized form is the same words joined by single spaces, so "Scroll-Up!!" and
        // "scroll up" both give "scroll up".
        EXPECT_EQ(CommandLibrary::normalized(c.phrase), c.words.join(u' '));
        EXPECT_EQ(CommandLibrary::normalized(c.heard), c.words.join(u' '));
        // What the recogniser can say for the command is what finds it again.
        const std::vector<QStringList> grammar = VoiceGrammar::phrases(apps, library);
        // The command's words have to stand in the grammar as one whole phrase, in this order;
        // finding them spread over several phrases would not do.
        EXPECT_NE(std::find(grammar.begin(), grammar.end(), c.words), grammar.end());
        // Looked up twice: by the words as the grammar spells them, and by the text as it was
        // heard, with its own capitals and accents.
        EXPECT_EQ(library.voiceID(c.words.join(u' ')), id);
        EXPECT_EQ(library.voiceID(c.heard), id);
        // The last argument allows short names just when no command was found. Here one was, so it
        // is false, and the phrase, which starts with no verb, is left as unknown to parse.
        EXPECT_EQ(VoiceCommand::parse(c.heard, apps, !library.voiceID(c.heard)),
                  VoiceCommand::unknown());
    }
}
