// Settings files edited at random, the way hands and old versions edit them: whatever starting
// reads must either come through a save of every table, or be said at start with the file kept
// as it was. KESTROLA_SETTINGS_FUZZ sets how many files to try (a few hundred by default; run
// `KESTROLA_SETTINGS_FUZZ=100000 TMPDIR=/dev/shm settings_fuzz_test` for a long run).

#include "ControllerTestSupport.h"

#include "platform/linux/JsonPreferencesStore.h"
#include "settings/JsonForms.h"
#include "support/JsonHolds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <random>

namespace kestrola::test {
namespace {

// Starting document for the edits. In "entries", identifiers and commands alternate in one flat
// array, so element 2 is an identifier and element 3 its command. An edit that shifts or drops a
// single element therefore changes which identifier goes with which command.
const QByteArray baseFile = R"json({
    "threshold": 0.4,
    "snapAction.1": "hotkey", "snapAction.2": "app", "snapAction.3": "command",
    "snapApps": {
        "2": {"url": "file:///usr/share/applications/org.gnome.Calculator.desktop",
              "bundleID": "org.gnome.Calculator.desktop", "maximize": true, "name": "Calculator"},
        "3": {"url": "file:///home/u/.local/share/applications/notes.desktop",
              "bundleID": "notes.desktop", "maximize": false}
    },
    "hotkeys": {
        "1": {"shortcut": "Custom", "custom": {"key": 49, "flags": 524288, "label": "Alt+Space"}},
        "2": {"shortcut": "None"},
        "3": {"shortcut": "Double-tap ⌘ (Right)"}
    },
    "commands": {
        "installedPresets": true, "presetVersion": 4,
        "entries": [
            "A0000000-0000-4000-8000-000000000001", {"name": "Backup", "script": "rsync -a ~/ /mnt"},
            "A0000000-0000-4000-8000-000000000002", {"name": "Lock", "script": "", "phrase": "lock it",
                "chord": {"key": 12, "flags": 1048576, "label": "Ctrl+Q"}},
            "A0000000-0000-4000-8000-000000000003", {"name": "Notes", "script": "xdg-open ~/notes",
                "phrase": "notes"}
        ],
        "selected": {"1": "A0000000-0000-4000-8000-000000000001",
                     "3": "A0000000-0000-4000-8000-000000000003"}
    },
    "geminiDoubleSnap": true,
    "geminiShortcut": "⌥ Space"
})json";

// A JSON tree edited in place by path.
using Path = std::vector<QJsonValue>; // member names (strings) and element indexes (numbers)

// Walks down one step per call and returns the value where the path ends; an empty path gives
// `root` itself. A step that leads nowhere yields an undefined value instead of failing, because
// `toObject()` and `toArray()` return empty containers for other types.
QJsonValue at(const QJsonValue& root, const Path& path, std::size_t depth = 0) {
    if (depth == path.size()) {
        return root;
    }
    const QJsonValue step = path[depth];
    const QJsonValue next =
        step.isString() ? root.toObject().value(step.toString()) : root.toArray().at(step.toInt());
    return at(next, path, depth + 1);
}

// `root` with the value at `path` changed by `edit`, which gets the value's parent: the object
// or array it lives in, and the step to it.
QJsonValue edited(const QJsonValue& root, const Path& path, std::size_t depth,
                  const std::function<void(QJsonValue& parent, const QJsonValue& step)>& edit) {
    // The path needs at least one step: the recursion stops one short of its end, where `edit`
    // gets the container and the last step. Handing over the container, not the value, is what
    // lets an edit remove, rename or append.
    QJsonValue copy = root;
    if (depth + 1 == path.size()) {
        edit(copy, path[depth]);
        return copy;
    }
    const QJsonValue step = path[depth];
    if (step.isString()) {
        // Qt's JSON containers are values, so changing the child alone would not reach `root`.
        // Each level puts the edited child into its own copy and returns that, and the tree passed
        // in stays as it was.
        QJsonObject object = copy.toObject();
        object.insert(step.toString(),
                      edited(object.value(step.toString()), path, depth + 1, edit));
        return object;
    }
    QJsonArray array = copy.toArray();
    array.replace(step.toInt(), edited(array.at(step.toInt()), path, depth + 1, edit));
    return array;
}

// Collects the path of every value below `value`, a container before its contents, for example
// ["hotkeys"], then ["hotkeys", "1"], then ["hotkeys", "1", "custom"]. The root has no path of its
// own, so no path is empty, as `edited` requires. `prefix` is shared by the whole recursion, and
// each push is undone after its subtree, so it comes back unchanged.
void paths(const QJsonValue& value, Path& prefix, std::vector<Path>& out) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            prefix.push_back(it.key());
            out.push_back(prefix);
            paths(it.value(), prefix, out);
            prefix.pop_back();
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            prefix.push_back(static_cast<int>(i));
            out.push_back(prefix);
            paths(array.at(i), prefix, out);
            prefix.pop_back();
        }
    }
}

// Makes one edited settings file from a seed. Its choices come from one generator in a fixed
// order, so a seed printed by a failing test gives the same file again with the same standard
// library. Adding, removing or moving a `pick` call changes which file a seed stands for.
class Editor {
public:
    explicit Editor(unsigned seed)
        : random_(seed) {}

    QByteArray file() {
        QJsonValue root = QJsonDocument::fromJson(baseFile).object();
        // One to three edits, each made on the result of the one before. An edit removes at most
        // one member, so the root, with nine at the start, never runs empty and there is always a
        // path to choose.
        const int edits = 1 + pick(3);
        for (int i = 0; i < edits; ++i) {
            root = edit(root);
        }
        // The indented form matters to the duplicate case below: root members start on a new line
        // after exactly four spaces, deeper ones after more.
        QByteArray text = QJsonDocument(root.toObject()).toJson(QJsonDocument::Indented);
        // Three of the twenty outcomes damage the text itself; the other seventeen leave it as
        // valid JSON that differs only in content.
        switch (pick(20)) {
        case 0: // cut short
            // Keeps from 0 to size - 1 bytes, so an empty file is possible.
            text.truncate(pick(static_cast<int>(text.size())));
            break;
        case 1: // a byte changed
            // The new byte is any of the 256 values, so it can break the UTF-8 or the syntax, or
            // happen to equal the old one.
            text[pick(static_cast<int>(text.size()))] = static_cast<char>(pick(256));
            break;
        case 2: { // a member given twice, by copying its first line
            // Finds the first root member at or after a random position; the quote straight after
            // four spaces rules out deeper ones. There is none when the position lies past the
            // start of the last member, and then `start` is -1.
            const qsizetype start = text.indexOf("\n    \"", pick(static_cast<int>(text.size())));
            const qsizetype end = start < 0 ? -1 : text.indexOf(",\n", start);
            if (end > start && start >= 0) {
                // The copy runs from the line break through the comma, hence the + 1, so
                // `"threshold": 0.4,` simply appears twice. For a member that opens an object, it
                // runs to the first comma inside and leaves the braces unclosed.
                text.insert(start, text.mid(start, end - start + 1));
            }
            break;
        }
        default:
            break;
        }
        return text;
    }

private:
    // Gives 0 to n - 1, as the distribution includes both its bounds. For n of 0 or less it
    // returns 0 without drawing, so a caller that indexes with the result must have a non-empty
    // list.
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random_); }

    // Three times in four a value from the fixed list: wrong types, empty values, other letter
    // case, and numbers at or past integer limits, such as 65536 for 16 bits and 9.3e18 for signed
    // 64 bits. Otherwise a value from elsewhere in the same tree, which can put a whole table
    // where a string belongs.
    QJsonValue anyValue(const QJsonValue& root) {
        static const std::vector<QJsonValue> values = {QString(),
                                                       "App",
                                                       "hotkey",
                                                       "gemini",
                                                       "disabled",
                                                       "Custom",
                                                       "None",
                                                       "Space",
                                                       "⌥ Space",
                                                       "A0000000-0000-4000-8000-000000000002",
                                                       "a0000000-0000-4000-8000-000000000001",
                                                       "file:///usr/share/applications/x.desktop",
                                                       "file:///a b.desktop",
                                                       "not a url",
                                                       "0.4",
                                                       0,
                                                       -1,
                                                       2,
                                                       0.97,
                                                       5,
                                                       1e20,
                                                       65535,
                                                       65536,
                                                       9.3e18,
                                                       18446744073709551615.0,
                                                       2.5,
                                                       true,
                                                       false,
                                                       QJsonValue::Null,
                                                       QJsonObject(),
                                                       QJsonArray()};
        if (pick(4) == 0) {
            std::vector<Path> all;
            Path prefix;
            paths(root, prefix, all);
            return at(root, all[pick(static_cast<int>(all.size()))]);
        }
        return values[pick(static_cast<int>(values.size()))];
    }

    // Turns "2" into "02", "+2", "2.0", " 2", "2x" or "002". None equals the name given, so the
    // caller can remove the original without losing the new member.
    QString respelled(const QString& name) {
        static const QStringList forms = {"0%1", "+%1", "%1.0", " %1", "%1x", "00%1"};
        return forms[pick(static_cast<int>(forms.size()))].arg(name);
    }

    QJsonValue edit(const QJsonValue& root) {
        std::vector<Path> all;
        Path prefix;
        paths(root, prefix, all);
        const Path path = all[pick(static_cast<int>(all.size()))];
        // Drawn even when the kind of edit chosen next has no use for it.
        const QJsonValue replacement = anyValue(root);
        const int kind = pick(5);
        return edited(root, path, 0, [&](QJsonValue& parent, const QJsonValue& step) {
            if (parent.isArray()) {
                QJsonArray array = parent.toArray();
                const int i = step.toInt();
                // Taking out one element of "entries" moves the later ones down by one, so
                // identifiers and commands swap places from there on.
                if (kind == 0) {
                    array.removeAt(i);
                } else if (kind == 1 && i % 2 == 0 && i + 1 < array.size()) {
                    // A command copied with its identifier.
                    array.append(array.at(i));
                    // Only an even index starts a pair. With the six elements of `baseFile` and i
                    // = 2, the array grows to eight and its second command is there twice under
                    // one identifier.
                    array.append(array.at(i + 1));
                } else {
                    // Also reached by kind 1 at an odd index or at a last element with no partner.
                    array.replace(i, replacement);
                }
                // `array` is a copy; without this assignment `edited` would put the old container
                // back.
                parent = array;
                return;
            }
            QJsonObject object = parent.toObject();
            const QString name = step.toString();
            switch (kind) {
            case 0:
                object.remove(name);
                break;
            case 1: // a member of its own, written by hand
                object.insert(QStringLiteral("comment%1").arg(pick(3)), replacement);
                break;
            case 2: // a second spelling of the same name, or the only one
                // The value is copied under the new name before the old name may go, so half the
                // time both spellings stand side by side and half the time only the odd one is
                // left.
                object.insert(respelled(name), object.value(name));
                if (pick(2) == 0) {
                    object.remove(name);
                }
                break;
            default:
                object.insert(name, replacement);
                break;
            }
            parent = object;
        });
    }

    // Advanced by each draw, so what `file` returns depends on the calls made before it as well as
    // on the seed.
    std::mt19937 random_;
};

// The stored settings as what they mean, so that a save may respell them: gesture numbers in
// decimal, identifiers in capitals, the commands as a map, absent and null members alike.
QJsonValue meaning(const QJsonValue& value);

// Goes into nested objects but not into arrays, where a null holds a position. An object left with
// no members stays as an empty object.
QJsonObject withoutNulls(const QJsonObject& object) {
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isNull()) {
            result.insert(it.key(),
                          it->isObject() ? QJsonValue(withoutNulls(it->toObject())) : it.value());
        }
    }
    return result;
}

// `entries` tells the two kinds of table apart: true where a gesture maps to an object, as in
// "snapApps" and "hotkeys", false where it maps to a command's identifier, as in "selected". A
// value that is no object comes back unchanged, so it still takes part in the comparison.
QJsonValue gestureTable(const QJsonValue& value, bool entries) {
    if (!value.isObject()) {
        return value;
    }
    const QJsonObject object = value.toObject();
    QJsonObject result;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // A key that is not read as a gesture number keeps its spelling. When two keys give the
        // same number, the later one in the object's key order replaces the earlier.
        const std::optional<int> number = json::gestureNumber(it.key());
        const QString key = number ? QString::number(*number) : it.key();
        QJsonValue entry = it.value();
        if (entries && entry.isObject()) {
            QJsonObject inside = withoutNulls(entry.toObject());
            if (inside.value("url").isString()) {
                // Encoded the same way on both sides, so a different escaping of one address is no
                // difference. Text that strict parsing refuses becomes an empty string.
                inside.insert("url", QUrl(inside.value("url").toString(), QUrl::StrictMode)
                                         .toString(QUrl::FullyEncoded));
            }
            // An empty name counts as no name.
            if (inside.value("name") == QJsonValue(QString())) {
                inside.remove("name");
            }
            entry = inside;
        } else if (!entries && entry.isString()) {
            entry = entry.toString().toUpper();
        }
        result.insert(key, entry);
    }
    return result;
}

QJsonValue library(const QJsonValue& value) {
    if (!value.isObject()) {
        return value;
    }
    QJsonObject object = value.toObject();
    // Bookkeeping of the built-in commands, moved on by design.
    object.remove("installedPresets");
    object.remove("presetVersion");
    if (object.value("entries").isArray()) {
        const QJsonArray pairs = object.value("entries").toArray();
        QJsonObject entries;
        // Steps by pairs, so a last identifier without a command is left out. As a map the result
        // ignores the order of the commands, and of two pairs with the same identifier the later
        // one counts.
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
            const QJsonValue entry = pairs.at(i + 1);
            entries.insert(pairs.at(i).toString().toUpper(),
                           entry.isObject() ? QJsonValue(withoutNulls(entry.toObject())) : entry);
        }
        object.insert("entries", entries);
    }
    // Without a "selected" member the value is undefined, and inserting an undefined value into a
    // `QJsonObject` adds nothing.
    object.insert("selected", gestureTable(object.value("selected"), false));
    return object;
}

QJsonValue meaning(const QJsonValue& value) {
    // The store reads a null member as no member at all.
    QJsonObject root = withoutNulls(value.toObject());
    // Only values are replaced during the loop, never keys, so the iterator stays valid.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = it.key();
        if (key == "snapApps" || key == "hotkeys") {
            *it = gestureTable(it.value(), true);
        } else if (key == "commands") {
            *it = library(it.value());
        } else if (key.startsWith("snapAction.") && it.value() == QJsonValue("gemini")) {
            *it = QStringLiteral("hotkey");
        }
    }
    return root;
}

// A file that can't be opened reads as empty, just like one with no contents.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pattern's last dot leaves out settings.json itself, so only a file beside it counts. The
// contents must match byte for byte, which holds for damaged text that can't be parsed too.
bool keptBeside(const QString& folder, const QByteArray& contents) {
    QDirIterator it(folder, {"settings.json.*"}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        if (readAll(it.next()) == contents) {
            return true;
        }
    }
    return false;
}

// A folder in memory where there is one: every save is flushed to the disk, and thousands of
// them would otherwise wait on it.
std::unique_ptr<QTemporaryDir> scratchFolder() {
    // The folder is deleted with its `QTemporaryDir`, so the caller must hold the pointer for as
    // long as a store uses the path. Creation can fail, which is why the tests check `isValid()`
    // first.
    if (QFileInfo("/dev/shm").isWritable()) {
        return std::make_unique<QTemporaryDir>("/dev/shm/kestrola-settings-XXXXXX");
    }
    return std::make_unique<QTemporaryDir>();
}

using SettingsFuzz = ControllerFixture;

// The baseline for the random test: since the unedited file gives no note, a note there comes from
// the edits.
TEST_F(SettingsFuzz, TheFileAsWrittenHereReadsWithoutAWord) {
    const auto dir = scratchFolder();
    ASSERT_TRUE(dir->isValid());
    QDir().mkpath(dir->filePath("kestrola"));
    QFile out(dir->filePath("kestrola/settings.json"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(baseFile);
    // Closing writes out the buffered bytes before the store reads the file.
    out.close();
    JsonPreferencesStore store(out.fileName());
    Controller::Services s = services();
    s.store = &store;
    EXPECT_EQ(Controller(s).startupNote(), QString());
}

TEST_F(SettingsFuzz, NoEditIsLostWithoutAWord) {
    // A value that is not a number reads as 0; then no file is tried and the check on `said` at
    // the end fails, so a mistyped setting doesn't pass for a run.
    const int count = qEnvironmentVariableIsSet("KESTROLA_SETTINGS_FUZZ")
                          ? qEnvironmentVariableIntValue("KESTROLA_SETTINGS_FUZZ")
                          : 400;
    int said = 0;
    for (int seed = 0; seed < count; ++seed) {
        const auto dir = scratchFolder();
        ASSERT_TRUE(dir->isValid());
        const QString folder = dir->filePath("kestrola");
        const QString path = folder + "/settings.json";
        QDir().mkpath(folder);
        const QByteArray file = Editor(static_cast<unsigned>(seed)).file();
        {
            // The block ends the life of `out`, which closes the file before the store opens it.
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        JsonPreferencesStore store(path);
        Controller::Services s = services();
        s.store = &store;
        Controller c(s);
        // Taken before the saves below, so it holds what starting alone had to say.
        const QString note = c.startupNote();
        // Every table saved, as changes from the panel would.
        c.setThreshold(c.threshold());
        c.setAssignments(c.assignments());
        c.setBindings(c.bindings());
        c.setCommands(c.commands());
        for (int gesture = 1; gesture <= 3; ++gesture) {
            c.assign(c.actions().at(gesture), gesture);
        }
        if (!note.isEmpty()) {
            ++said;
            // Looked for after the saves, so the copy must also have outlived them.
            EXPECT_TRUE(keptBeside(folder, file))
                << "seed " << seed << ": said \"" << note.toStdString()
                << "\" but kept no copy of\n"
                << file.toStdString();
            continue;
        }
        // Both sides go through `meaning`, so a key saved as "2" that was read as "02" is no loss,
        // while a value that disappeared is.
        const QJsonValue before = meaning(QJsonDocument::fromJson(file).object());
        const QJsonValue after = meaning(QJsonDocument::fromJson(readAll(path)).object());
        QString where;
        EXPECT_TRUE(holds(after, before, &where))
            << "seed " << seed << ": " << where.toStdString() << " lost without a word from\n"
            << file.toStdString() << "\nto\n"
            << readAll(path).toStdString();
        // Stops at the first bad seed, so that a long run reports one file to reproduce and not
        // thousands.
        if (HasFailure()) {
            break;
        }
    }
    // The edits must reach both outcomes, or the check above proves little.
    if (HasFailure()) {
        // After an early stop `said` covers only some of the files, and the shares below would
        // mean nothing.
        return;
    }
    // With the default 400 files, more than 40 and fewer than 360 must bring a note. A change to
    // the edits or their odds can push the share out of this range though no setting was lost.
    EXPECT_GT(said, count / 10);
    EXPECT_LT(said, count - count / 10);
}

} // namespace
} // namespace kestrola::test
