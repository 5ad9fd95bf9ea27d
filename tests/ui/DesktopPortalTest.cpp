// Kestrola and the desktop's portal, on a private session bus with a stand-in portal: the panel
// takes the desktop's light or dark preference and follows it when it changes (KESTROLA_PALETTE
// overriding it), and "Browse…" asks the desktop for its own file chooser.

#include "app/ControllerTestSupport.h"

#include "platform/linux/PortalAppearance.h"
#include "support/InertPanel.h"
#include "support/ScopedEnvironment.h"
#include "ui/Controls.h"
#include "ui/DarkPalette.h"
#include "ui/WindowRules.h"
#include "ui/WindowStyle.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

namespace kestrola::test {
namespace {

// A call to the stand-in portal's own interface.
QDBusMessage portal(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                       QStringLiteral("io.github.kestrola.FakePortal"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

bool dark(const QWidget& widget) {
    return windowstyle::isDark(widget.palette());
}

class DesktopPortalTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        saved_ = QApplication::palette();
        ASSERT_EQ(portal(QStringLiteral("SetVersion"), {2u}).type(), QDBusMessage::ReplyMessage)
            << "the stand-in portal did not start: "
            << portal(QStringLiteral("SetVersion"), {2u}).errorMessage().toStdString();
    }
    void TearDown() override {
        QApplication::setPalette(saved_);
        ControllerFixture::TearDown();
    }

    std::unique_ptr<Controls> panel() {
        const PanelOperations operations = test::inertPanelOperations();
        return std::make_unique<Controls>(controller(), operations);
    }

    QPalette saved_;
};

TEST_F(DesktopPortalTest, ThePanelFollowsTheDesktopsColourScheme) {
    struct Case {
        const char* name;
        uint version;         // of the Settings portal: ReadOne from 2 on, Read before
        const char* override; // KESTROLA_PALETTE, or none
        bool darkAtFirst;     // the desktop prefers dark (1)
        bool darkAfter;       // then light (2)
    };
    const Case cases[] = {
        {"ReadOne", 2, nullptr, true, false},
        {"Read", 1, nullptr, true, false},
        {"KESTROLA_PALETTE=light", 2, "light", false, false},
        {"KESTROLA_PALETTE=dark", 2, "dark", true, true},
    };
    ASSERT_FALSE(windowstyle::isDark(QApplication::palette())) << "the platform's own is light";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        if (c.override) {
            environment.set("KESTROLA_PALETTE", c.override);
        } else {
            environment.unset("KESTROLA_PALETTE");
        }
        ASSERT_EQ(portal(QStringLiteral("SetVersion"), {c.version}).type(),
                  QDBusMessage::ReplyMessage);
        portal(QStringLiteral("SetColorScheme"), {1u});

        platform::PortalAppearance appearance;
        followColourScheme(appearance);
        const std::unique_ptr<Controls> controls = panel();
        ASSERT_TRUE(waitFor([&] { return appearance.colourScheme().has_value(); }))
            << "the portal's colour scheme was not read";
        EXPECT_EQ(appearance.colourScheme(), platform::ColourScheme::dark);
        settle();
        EXPECT_EQ(dark(*controls), c.darkAtFirst);
        // What the panel colours itself follows too: its quieter texts and its accent.
        const QColor status = controls->statusText()->palette().color(QPalette::WindowText);
        EXPECT_EQ(status.lightness() > 110, c.darkAtFirst);
        EXPECT_EQ(controls->listenButton()->palette().color(QPalette::Button).rgb(),
                  windowstyle::accent(QApplication::palette()).fill.rgb());

        portal(QStringLiteral("SetColorScheme"), {2u});
        ASSERT_TRUE(waitFor([&] {
            return appearance.colourScheme() == platform::ColourScheme::light;
        })) << "no SettingChanged heard";
        settle();
        EXPECT_EQ(dark(*controls), c.darkAfter);
        EXPECT_EQ(controls->statusText()->palette().color(QPalette::WindowText).lightness() > 110,
                  c.darkAfter);
        EXPECT_EQ(controls->listenButton()->palette().color(QPalette::Button).rgb(),
                  windowstyle::accent(QApplication::palette()).fill.rgb());
        QApplication::setPalette(saved_);
    }
}

// "Browse…" with a desktop that has a file chooser: the request goes to the portal with the
// chooser's title, button and filter, not modal, no window of Qt's own opens, and the portal's
// answer (a file, or cancelled) is the flow's one answer.
TEST_F(DesktopPortalTest, BrowseAsksTheDesktopsFileChooser) {
    WindowRules rules(controller(), {});
    const QString folder = QStringLiteral("/usr/share/applications");
    const QString entry = QStringLiteral("file:///usr/share/applications/calc.desktop");
    struct Case {
        const char* name;
        QString uri; // the portal's answer; empty: cancelled
        std::optional<QUrl> answer;
    };
    const Case cases[] = {
        {"chosen", entry, QUrl(entry)},
        {"cancelled", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before =
            qdbus_cast<QStringList>(portal(QStringLiteral("Requests")).arguments().value(0));
        std::vector<std::optional<QUrl>> answers;
        rules.chooseApplication(QStringLiteral("Choose an app for 2 snaps"), {folder},
                                [&](std::optional<QUrl> url) { answers.push_back(url); });
        QStringList requests;
        ASSERT_TRUE(waitFor([&] {
            requests =
                qdbus_cast<QStringList>(portal(QStringLiteral("Requests")).arguments().value(0));
            return requests.size() > before.size();
        })) << "the chooser did not ask the portal";
        const QJsonObject request = QJsonDocument::fromJson(requests.last().toUtf8()).object();
        EXPECT_EQ(request.value(QStringLiteral("title")).toString(),
                  QStringLiteral("Choose an app for 2 snaps"));
        EXPECT_EQ(request.value(QStringLiteral("accept_label")).toString(),
                  QStringLiteral("Assign"));
        EXPECT_FALSE(request.value(QStringLiteral("modal")).toBool()) << "the chooser blocks";
        const QJsonArray filters = request.value(QStringLiteral("filters")).toArray();
        ASSERT_EQ(filters.size(), 1) << requests.last().toStdString();
        EXPECT_EQ(filters[0][0].toString().trimmed(), QStringLiteral("Applications"));
        EXPECT_EQ(filters[0][1].toString(), QStringLiteral("*.desktop"));
        for (QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible() && !window->testAttribute(Qt::WA_DontShowOnScreen))
                << "a window of Qt's own opened: " << window->metaObject()->className();
        }
        // The dialog listens for the answer once the portal has replied to the request, which
        // nothing outside it shows: the answer is given again until it is heard.
        ASSERT_TRUE(waitFor([&] {
            portal(QStringLiteral("Respond"), {c.uri});
            return waitFor([&] { return !answers.empty(); }, 200);
        })) << "the portal's answer did not reach the flow";
        settle();
        ASSERT_EQ(answers.size(), 1u) << "one answer only";
        EXPECT_EQ(answers.front(), c.answer);
    }
}

} // namespace
} // namespace kestrola::test
