// The prominent buttons of the panel and the windows, light and dark: the text of each reads on
// the fill it is drawn on, at WCAG's AA level for normal text or better.

#include "app/ControllerTestSupport.h"

#include "support/InertPanel.h"
#include "ui/AccessibilitySetup.h"
#include "ui/CommandEditor.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/PanelOperations.h"
#include "ui/ScriptField.h"
#include "ui/VoiceGuide.h"
#include "ui/WindowRules.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <map>

namespace kestrola::test {
namespace {

using windowstyle::contrast;
using windowstyle::minimumContrast;

TEST(Contrast, FollowsTheWcagFormula) {
    struct Case {
        QColor a, b;
        double ratio;
    };
    const Case cases[] = {
        {Qt::white, Qt::black, 21.0},
        {Qt::black, Qt::white, 21.0}, // either order
        {Qt::white, Qt::white, 1.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54}, // the lightest grey that passes on white
        {QColor(0x30, 0x8c, 0xc6), Qt::white, 3.69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.name().toStdString() + " on " + c.b.name().toStdString());
        EXPECT_NEAR(contrast(c.a, c.b), c.ratio, 0.01);
    }
}

// The accent colours reach the level from any highlight: dark, light and mid-grey texts.
TEST(Contrast, AccentColoursReachTheLevelFromAnyHighlight) {
    struct Case {
        QColor highlight, text;
    };
    const Case cases[] = {
        {QColor(0x30, 0x8c, 0xc6), Qt::white}, // Qt's own light palette
        {QColor(0x35, 0x84, 0xe4), Qt::white}, // a dark theme's blue
        {QColor(0x9c, 0xd0, 0xff), Qt::white}, // pale blue
        {QColor(0x9c, 0xd0, 0xff), Qt::black}, // pale blue with dark text: already fine
        {QColor(0x10, 0x20, 0x60), Qt::black}, // navy with dark text: lightened
        {QColor(0xff, 0xd0, 0x00), QColor(0x88, 0x88, 0x88)}, // mid-grey text on yellow
        {Qt::white, Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.name().toStdString() + " on " + c.highlight.name().toStdString());
        QPalette palette;
        palette.setColor(QPalette::Highlight, c.highlight);
        palette.setColor(QPalette::HighlightedText, c.text);
        const windowstyle::AccentColours colours = windowstyle::accent(palette);
        for (const QColor& fill : {colours.fill, colours.hover, colours.pressed}) {
            EXPECT_GE(contrast(colours.text, fill), minimumContrast) << fill.name().toStdString();
        }
        if (contrast(c.highlight, c.text) >= minimumContrast + 0.1) {
            EXPECT_EQ(colours.fill.rgb(), c.highlight.rgb()) << "an accent that reads is kept";
        } else {
            EXPECT_EQ(colours.fill.toHsl().hslHue(), c.highlight.toHsl().hslHue())
                << "the accent keeps its hue";
        }
    }
}

// The colour most of `image` is filled with, its frame left out.
QColor fillColour(const QImage& image) {
    std::map<QRgb, int> counts;
    const int inset = std::max(3, image.height() / 8);
    for (int y = inset; y < image.height() - inset; ++y) {
        for (int x = inset; x < image.width() - inset; ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](auto a, auto b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

// The pixel of `image` that stands out most from `fill`: the core of the text's strokes.
QColor inkColour(const QImage& image, const QColor& fill) {
    QColor best = fill;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (contrast(c, fill) > contrast(best, fill)) {
                best = c;
            }
        }
    }
    return best;
}

class ProminentButtonsTest : public ControllerFixture {
protected:
    void TearDown() override {
        controls_.reset();
        if (rules_) {
            for (QWidget* w : {rules_->setupWindow(), rules_->guide(), rules_->editor()}) {
                delete w;
            }
        }
        settle();
        rules_.reset();
        QApplication::setPalette(saved_);
        ControllerFixture::TearDown();
    }

    // Every prominent button, by the name a user knows it by, in the palette of the moment.
    std::vector<std::pair<std::string, QPushButton*>> buttons() {
        controls_.reset();
        if (rules_) {
            for (QWidget* w : {rules_->setupWindow(), rules_->guide(), rules_->editor()}) {
                delete w;
            }
            settle();
        }
        const PanelOperations operations = test::inertPanelOperations();
        controls_ = std::make_unique<Controls>(controller(), operations);
        rules_ = std::make_unique<WindowRules>(controller(), WindowRules::Factories{});
        rules_->setFactories(
            standardWindows(controller(), *rules_, [] { return AccessProblem::windowManager; }));
        rules_->showGuide();
        rules_->editCommand(2, std::nullopt);
        rules_->showSetup();
        settle();
        auto* guide = qobject_cast<VoiceGuide*>(rules_->guide());
        auto* editor = qobject_cast<CommandEditor*>(rules_->editor());
        auto* setup = qobject_cast<AccessibilitySetup*>(rules_->setupWindow());
        if (!guide || !editor || !setup) {
            ADD_FAILURE() << "a window did not open";
            return {};
        }
        // Save is enabled once the command has a name and a script.
        QTest::keyClicks(editor->nameField(), QStringLiteral("Say hi"));
        editor->scriptField()->setText(QStringLiteral("echo hi"));
        settle();
        EXPECT_TRUE(editor->saveButton()->isEnabled());
        // A new command is a script: its segment is the chosen one.
        QPushButton* segment = editor->terminalChoice();
        return {{"Start listening", controls_->listenButton()},
                {"Save", editor->saveButton()},
                {"selected segment", segment},
                {"New voice command", guide->newButton()},
                {"set-up button", setup->defaultButton()}};
    }

private:
    QPalette saved_ = QApplication::palette();
    std::unique_ptr<Controls> controls_;
    std::unique_ptr<WindowRules> rules_;
};

TEST_F(ProminentButtonsTest, TextReadsOnTheFillInLightAndDark) {
    struct Case {
        const char* name;
        QPalette palette;
    };
    const Case palettes[] = {
        {"light", QApplication::style()->standardPalette()},
        {"dark", darkPalette()},
    };
    for (const Case& p : palettes) {
        QApplication::setPalette(p.palette);
        settle();
        for (const auto& [name, button] : buttons()) {
            SCOPED_TRACE(std::string(p.name) + ": " + name);
            ASSERT_TRUE(button);
            button->ensurePolished();
            button->resize(button->sizeHint());
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QColor fill = fillColour(image);
            const QColor text = button->palette().color(QPalette::Active, QPalette::ButtonText);
            EXPECT_GE(contrast(text, fill), minimumContrast)
                << text.name().toStdString() << " on " << fill.name().toStdString();
            // What is drawn: the strokes of the text reach the level too.
            const QColor ink = inkColour(image, fill);
            EXPECT_GE(contrast(ink, fill), minimumContrast)
                << ink.name().toStdString() << " on " << fill.name().toStdString();
            EXPECT_EQ(fill.rgb(), windowstyle::accent(p.palette).fill.rgb())
                << "the accent fills it";
        }
    }
}

} // namespace
} // namespace kestrola::test
