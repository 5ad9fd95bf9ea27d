// The teaching window as a user meets it, on a private X server with a real sound server: ten of
// the kit's snaps played into the virtual microphone fill ten dots and give a profile file, and
// a double snap in the quick try shows 2 without running the gesture's action, and afterwards runs
// it. Screenshots of the window in the light and the dark palette are saved in the build folder.

#include "support/LiveControllerFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/SnapRecordings.h"
#include "support/Wait.h"

#include "detection/SnapProfileStore.h"
#include "ui/DarkPalette.h"
#include "ui/SnapTeaching.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kestrola::test {
namespace {

class TeachingTest : public LiveControllerFixture {
protected:
    static void SetUpTestSuite() {
        startSuite([] {
            return writeSnaps(tenSnaps(), 10, 0.8, 0.5, 1.0) &&
                   writeSnaps(doubleSnap(), 2, 0.054, 0.5, 1.5);
        });
    }
    static QString tenSnaps() { return sound(QStringLiteral("ten-snaps.wav")); }
    static QString doubleSnap() { return sound(QStringLiteral("double-snap.wav")); }

    void SetUp() override {
        LiveControllerFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        environment.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    }

    // The window in the light palette and the dark one, saved as teach-<step>-<look>.png.
    static void screenshots(QWidget& window, const QString& step) {
        const QPalette light = QApplication::palette();
        for (const auto& [look, palette] : {std::pair{QStringLiteral("light"), light},
                                            std::pair{QStringLiteral("dark"), darkPalette()}}) {
            QApplication::setPalette(palette);
            QApplication::processEvents();
            const QString path =
                QStringLiteral(KESTROLA_SHOTS_DIR "/teach-%1-%2.png").arg(step, look);
            EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
        }
        QApplication::setPalette(light);
    }

    ScopedEnvironment environment;
};

TEST_F(TeachingTest, TenSnapsGiveAProfileAndTheTryHearsADoubleSnap) {
    Controller controller(services());
    ASSERT_FALSE(controller.hasProfile());
    // The double snap's action leaves a mark: the try must not run it.
    const QString mark = dir.filePath(QStringLiteral("snapped"));
    bindMarkCommand(controller, mark, 2);
    SnapTeaching window(controller, {});
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.step() == SnapTeaching::Step::snaps; }));
    EXPECT_EQ(window.filledDots(), 0);

    ASSERT_TRUE(session->play(tenSnaps()));
    ASSERT_TRUE(waitFor([&] { return window.step() != SnapTeaching::Step::snaps; }, 20000))
        << "dots filled: " << window.filledDots();
    ASSERT_EQ(window.step(), SnapTeaching::Step::room) << window.stepText()->text().toStdString();
    EXPECT_EQ(window.filledDots(), SnapTeaching::wantedSnaps);
    EXPECT_TRUE(window.skipButton()->isVisible());
    screenshots(window, QStringLiteral("room"));

    window.skipButton()->click();
    ASSERT_TRUE(waitFor([&] { return window.step() != SnapTeaching::Step::fitting; }, 30000));
    ASSERT_EQ(window.step(), SnapTeaching::Step::trying) << window.stepText()->text().toStdString();
    EXPECT_TRUE(QFile::exists(profileStore::defaultPath()));
    EXPECT_TRUE(controller.hasProfile());
    EXPECT_TRUE(controller.listening());
    EXPECT_TRUE(profileStore::load(profileStore::defaultPath()).profile);

    ASSERT_TRUE(session->play(doubleSnap()));
    ASSERT_TRUE(waitFor([&] { return window.tryCount().has_value(); }, 10000));
    EXPECT_EQ(window.tryCount(), 2);
    EXPECT_EQ(window.tryText()->text(), QStringLiteral("Heard 2 snaps"));
    EXPECT_FALSE(QFile::exists(mark)) << "the try ran the gesture's command";
    EXPECT_EQ(controller.lastDetection(), QStringLiteral("No snaps detected yet"));
    screenshots(window, QStringLiteral("try"));

    // Listening was off before teaching, and is again once the window goes.
    window.close();
    EXPECT_FALSE(controller.listening());

    // Listening with the profile, the same double snap runs the gesture's action.
    QCoro::waitFor(controller.toggleListening());
    ASSERT_TRUE(controller.listening());
    ASSERT_TRUE(session->play(doubleSnap()));
    ASSERT_TRUE(
        waitFor([&] { return controller.lastDetection() == QStringLiteral("Double snap"); }, 20000))
        << "last gesture: " << controller.lastDetection().toStdString();
    EXPECT_TRUE(waitFor([&] { return QFile::exists(mark); }, 5000))
        << "the double snap's command did not run: " << controller.status().toStdString();
    QCoro::waitFor(controller.toggleListening());
    EXPECT_FALSE(controller.listening());

    window.show();
    window.forgetButton()->click();
    EXPECT_EQ(window.step(), SnapTeaching::Step::forgotten);
    EXPECT_FALSE(QFile::exists(profileStore::defaultPath()));
    EXPECT_FALSE(controller.hasProfile());
    screenshots(window, QStringLiteral("forgotten"));
}

} // namespace
} // namespace kestrola::test
