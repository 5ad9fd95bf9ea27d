// The recorder prompt on screen, and applying a hotkey choice to a gesture.

#include "app/ControllerTestSupport.h"

#include "ui/ShortcutRecorder.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace kestrola::test {
namespace {

ShortcutRecorder* openPrompt() {
    ShortcutRecorder* found = nullptr;
    waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* prompt = qobject_cast<ShortcutRecorder*>(w); prompt && prompt->isVisible()) {
                found = prompt;
            }
        }
        return found != nullptr;
    });
    return found;
}

// Starts a recording, lets `user` act on the prompt, and gives what it recorded.
std::optional<Hotkey::Chord> recordWith(const std::function<void(ShortcutRecorder&)>& user) {
    std::optional<std::optional<Hotkey::Chord>> result;
    // The coroutine reaches `result` through its closure, so the closure must outlive it: a
    // temporary one would be gone at the first suspension.
    const auto body = [&]() -> QCoro::Task<> { result = co_await ShortcutRecorder::record(); };
    auto task = body();
    ShortcutRecorder* prompt = openPrompt();
    EXPECT_TRUE(prompt);
    if (prompt) {
        user(*prompt);
    }
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
}

TEST(ShortcutRecorder, ShowsItsTexts) {
    ShortcutRecorder prompt;
    EXPECT_EQ(prompt.text(), QStringLiteral("Record hotkey"));
    EXPECT_EQ(
        prompt.informativeText(),
        QStringLiteral("Press your key combination. Include Ctrl, Alt or Super, or press Return, "
                       "Page Up or Page Down."));
    ASSERT_EQ(prompt.buttons().size(), 1);
    EXPECT_EQ(prompt.buttons().front()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(prompt.windowModality(), Qt::ApplicationModal);
}

TEST(ShortcutRecorder, IsATitledDialogFittedToItsText) {
    ShortcutRecorder prompt;
    prompt.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Record Hotkey"));
    EXPECT_EQ(prompt.windowType(), Qt::Dialog);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(prompt.windowFlags() & Qt::WindowCloseButtonHint);

    auto* heading = prompt.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* instructions = prompt.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(heading);
    ASSERT_TRUE(instructions);
    const int lineSpacing = QFontMetrics(instructions->font()).lineSpacing();
    const int height = instructions->heightForWidth(instructions->width());
    const int lines = (height + lineSpacing / 2) / lineSpacing;
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 2) << instructions->width() << " px wide, " << height << " px tall";
    // No empty icon column before the texts (15 px in a message box), at most the grid's spacing.
    const int left = prompt.layout()->contentsMargins().left();
    EXPECT_LE(heading->mapTo(&prompt, QPoint()).x(), left + 6);
    EXPECT_LE(instructions->mapTo(&prompt, QPoint()).x(), left + 6);
    EXPECT_GT(prompt.width(), 198);
    prompt.reject();
}

TEST(ShortcutRecorder, RecordsTheFirstAcceptableChord) {
    const std::optional<Hotkey::Chord> chord = recordWith([](ShortcutRecorder& prompt) {
        QTest::keyClick(&prompt, Qt::Key_K);                            // refused: no modifier
        QTest::keyClick(&prompt, Qt::Key_K, Qt::ShiftModifier);         // refused: Shift alone
        QTest::keyClick(&prompt, Qt::Key_Control, Qt::ControlModifier); // ignored
        EXPECT_TRUE(prompt.isVisible());
        QTest::keyClick(&prompt, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    });
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord->key, 40);
    EXPECT_EQ(chord->flags, keyflag::ctrl | keyflag::shift);
    EXPECT_EQ(chord->label, QStringLiteral("⇧⌘ K"));
}

// Return records rather than pressing the prompt's button, wherever the key is sent.
TEST(ShortcutRecorder, SeesKeysBeforeAnyWindow) {
    const std::optional<Hotkey::Chord> chord = recordWith([](ShortcutRecorder& prompt) {
        QTest::keyClick(prompt.buttons().front(), Qt::Key_Return);
    });
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, (Hotkey::Chord{36, 0, QStringLiteral("Enter")}));
}

TEST(ShortcutRecorder, EscapeAndCancelRecordNothing) {
    EXPECT_FALSE(recordWith([](ShortcutRecorder& prompt) {
        QTest::keyClick(&prompt, Qt::Key_Escape, Qt::ControlModifier);
    }));
    EXPECT_FALSE(recordWith([](ShortcutRecorder& prompt) {
        QTest::mouseClick(prompt.buttons().front(), Qt::LeftButton);
    }));
    // Afterwards keys reach the application again.
    QLineEdit field;
    field.show();
    QTest::keyClicks(&field, QStringLiteral("ok"));
    EXPECT_EQ(field.text(), QStringLiteral("ok"));
}

} // namespace
} // namespace kestrola::test
