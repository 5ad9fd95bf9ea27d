// Screenshots of the panel, the shortcut recorder, the tray menu and the other windows (set-up,
// guide, editor, teaching) on a real X server, in the platform's light palette, in the dark one and
// in Kestrola's own light one, saved in the build folder (screenshot-KIND-LOOK.png); from each, the
// contrast of every text against what it is drawn on, which must reach WCAG's AA level for normal
// text.

#include "app/ControllerTestSupport.h"

#include "support/InertPanel.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/PanelOperations.h"
#include "ui/ShortcutRecorder.h"
#include "ui/TrayMenu.h"
#include "ui/WindowRules.h"
#include "ui/WindowStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kestrola::test {
namespace {

using windowstyle::contrast;
using windowstyle::minimumContrast;

// The whole screen as the X server has it.
QImage screenshot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

struct Measure {
    QColor background; // the colour most of the region has
    QColor text;       // the one farthest from it
    double ratio = 0;
};

// A text region of a screenshot: what is drawn on is the colour most of the region has, the text
// the colour with the most contrast to it (the inside of a glyph, untouched by smoothing).
Measure measure(const QImage& shot, const QRect& region) {
    std::map<QRgb, int> counts;
    const QRect inside = region.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xff000000u];
        }
    }
    Measure m;
    if (counts.empty()) {
        return m;
    }
    QRgb background = counts.begin()->first;
    for (const auto& [colour, count] : counts) {
        if (count > counts[background]) {
            background = colour;
        }
    }
    m.background = QColor(background);
    m.text = m.background;
    for (const auto& [colour, count] : counts) {
        if (contrast(QColor(colour), m.background) > contrast(m.text, m.background)) {
            m.text = QColor(colour);
        }
    }
    m.ratio = contrast(m.text, m.background);
    return m;
}

struct Text {
    std::string what; // the widget and its text, for the failure message
    QRect region;     // on the screen, device pixels
};

// Where `widget`'s text is drawn, on the screen: a label's contents, a button's or a field's
// inside (its frame and focus ring left out).
QRect textRegion(const QWidget* widget) {
    QRect local = widget->contentsRect();
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
        qobject_cast<const QLineEdit*>(widget)) {
        local = widget->rect().adjusted(4, 4, -4, -4);
    }
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint origin = widget->mapToGlobal(local.topLeft());
    return {QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)), local.size() * ratio};
}

std::string describe(const QWidget* widget, const QString& text) {
    return std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

// Every text `window` shows and a user can act on or read: enabled labels, buttons, pickers and
// fields with text or a placeholder (disabled controls are exempt, as WCAG has it).
std::vector<Text> textsOf(QWidget* window) {
    std::vector<Text> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->width() < 8 ||
            widget->height() < 8) {
            continue;
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->pixmap().isNull() ? label->text() : QString();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            text = combo->currentText();
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            text = line->text().isEmpty() ? line->placeholderText() : line->text();
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
            text = edit->toPlainText().isEmpty() ? edit->placeholderText() : edit->toPlainText();
            if (!text.trimmed().isEmpty()) {
                texts.push_back({describe(widget, text), textRegion(edit->viewport())});
            }
            continue;
        }
        if (!text.trimmed().isEmpty()) {
            texts.push_back({describe(widget, text), textRegion(widget)});
        }
    }
    return texts;
}

// The enabled entries of `menu`, each with its text.
std::vector<Text> textsOf(QMenu* menu) {
    std::vector<Text> texts;
    const qreal ratio = menu->devicePixelRatioF();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) {
            continue;
        }
        const QRect local = menu->actionGeometry(action).adjusted(2, 2, -2, -2);
        const QPoint origin = menu->mapToGlobal(local.topLeft());
        texts.push_back({"menu entry \"" + action->text().toStdString() + "\"",
                         {QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)),
                          local.size() * ratio}});
    }
    return texts;
}

class ContrastTest : public ControllerFixture {
protected:
    PanelOperations operations() { return inertPanelOperations(); }

    // Shows `window`, waits until it is on the screen and drawn, and keeps its screenshot.
    QImage shoot(QWidget* window, const QString& name) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        // Drawn by now: a window is painted as it is exposed, before the queue runs dry.
        QImage shot = screenshot();
        const qreal ratio = window->devicePixelRatioF();
        const QRect frame = window->frameGeometry();
        const QRect at(frame.topLeft() * ratio, frame.size() * ratio);
        shot.copy(at).save(QStringLiteral(KESTROLA_SHOTS_DIR "/screenshot-%1.png").arg(name));
        return shot;
    }

    // Every text of `texts` at the level or above; the lowest of them is printed, for the record.
    void expectReadable(const QImage& shot, const std::vector<Text>& texts, const QString& name) {
        EXPECT_FALSE(texts.empty());
        double lowest = 21;
        std::string lowestWhat;
        for (const Text& text : texts) {
            const Measure m = measure(shot, text.region);
            EXPECT_GE(m.ratio, minimumContrast)
                << text.what << ": " << m.text.name().toStdString() << " on "
                << m.background.name().toStdString() << ", " << m.ratio << ":1";
            if (m.ratio < lowest) {
                lowest = m.ratio;
                lowestWhat = text.what;
            }
        }
        std::printf("%s: %zu texts, the lowest contrast %.2f:1 (%s)\n", qPrintable(name),
                    texts.size(), lowest, lowestWhat.c_str());
    }
};

TEST_F(ContrastTest, EveryTextReadsOnItsBackgroundInLightAndDark) {
    const QPalette platform = QApplication::palette();
    ASSERT_FALSE(windowstyle::isDark(platform));
    // As the program gives them: the platform's own light palette, the dark one, and the light one
    // it takes when the platform's own is dark.
    const std::pair<QString, QPalette> looks[] = {
        {QStringLiteral("light"), paletteFor(PaletteLook::light, platform)},
        {QStringLiteral("dark"), paletteFor(PaletteLook::dark, platform)},
        {QStringLiteral("own-light"), paletteFor(PaletteLook::light, darkPalette())}};
    for (const auto& [look, palette] : looks) {
        SCOPED_TRACE(look.toStdString());
        QApplication::setPalette(palette);
        settle();
        {
            SCOPED_TRACE("panel");
            Controls panel(controller(), operations());
            panel.open(QRect(600, 0, 24, 24));
            const QString name = QStringLiteral("panel-") + look;
            const QImage shot = shoot(&panel, name);
            expectReadable(shot, textsOf(&panel), name);
            panel.close();
        }
        {
            SCOPED_TRACE("recorder");
            ShortcutRecorder recorder;
            recorder.show();
            const QString name = QStringLiteral("recorder-") + look;
            const QImage shot = shoot(&recorder, name);
            expectReadable(shot, textsOf(&recorder), name);
            recorder.reject();
        }
        {
            SCOPED_TRACE("tray menu");
            TrayMenu menu(controller(), operations());
            menu.popup(QPoint(600, 40));
            // The first entry under the pointer, as after a right click: highlighted.
            menu.setActiveAction(menu.actions().value(0));
            const QString name = QStringLiteral("tray-menu-") + look;
            const QImage shot = shoot(&menu, name);
            expectReadable(shot, textsOf(&menu), name);
            menu.close();
        }
        // The program's other windows, each as it first opens.
        WindowRules rules(controller(), {});
        rules.setFactories(
            standardWindows(controller(), rules, [] { return AccessProblem::windowManager; }));
        const std::pair<const char*, std::function<QWidget*()>> windows[] = {
            {"setup",
             [&] {
                 rules.showSetup();
                 return rules.setupWindow();
             }},
            {"guide",
             [&] {
                 rules.showGuide();
                 return rules.guide();
             }},
            {"editor",
             [&] {
                 rules.editCommand(2, std::nullopt);
                 return rules.editor();
             }},
            {"teaching",
             [&] {
                 rules.showTeaching();
                 return rules.teachingWindow();
             }},
        };
        for (const auto& [name, open] : windows) {
            SCOPED_TRACE(name);
            QWidget* window = open();
            ASSERT_TRUE(window);
            const QString shotName = QString::fromLatin1(name) + QLatin1Char('-') + look;
            const QImage shot = shoot(window, shotName);
            expectReadable(shot, textsOf(window), shotName);
            delete window;
            settle();
        }
    }
    QApplication::setPalette(platform);
}

} // namespace
} // namespace kestrola::test
