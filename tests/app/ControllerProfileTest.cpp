// The user's snap profile in the controller: loaded at start from the user's data folder and
// handed to every new listener's classifier, replaced while listening, forgotten, and a file that
// cannot be used set aside and said once.

#include "app/ControllerTestSupport.h"

#include "detection/SnapProfile.h"
#include "detection/SnapProfileStore.h"
#include "support/ScopedEnvironment.h"
#include "support/UnitProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace kestrola::test {
namespace {

class ControllerProfileTest : public ControllerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        environment.set("XDG_DATA_HOME", data.path().toUtf8());
    }

    // A controller whose listeners note the profile their classifier was made with (null for
    // the general one).
    std::unique_ptr<Controller> controllerNotingProfiles() {
        Controller::Services s = services();
        s.classifier = [this](const AudioFormat&) {
            handed.push_back(nullptr);
            return std::make_unique<SilentClassifier>();
        };
        s.profiledClassifier = [this](const AudioFormat&,
                                      std::shared_ptr<const SnapProfile> profile) {
            handed.push_back(std::move(profile));
            return std::make_unique<SilentClassifier>();
        };
        return std::make_unique<Controller>(std::move(s));
    }

    QString path() const { return profileStore::defaultPath(); }

    // Everything beside the profile's place that it was set aside as.
    QStringList setAside() const {
        return QDir(QFileInfo(path()).path())
            .entryList({QFileInfo(path()).fileName() + QStringLiteral(".unusable-*")});
    }

    QTemporaryDir data;
    ScopedEnvironment environment;
    std::vector<std::shared_ptr<const SnapProfile>> handed;
};

TEST_F(ControllerProfileTest, AStoredProfileReachesEveryListenerUntilItIsForgotten) {
    ASSERT_TRUE(path().startsWith(data.path()));
    ASSERT_FALSE(profileStore::save(path(), unitProfile(10)));

    std::unique_ptr<Controller> c = controllerNotingProfiles();
    ASSERT_TRUE(c->hasProfile());
    c->startListener();
    ASSERT_TRUE(c->listening());
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed[0]);
    EXPECT_DOUBLE_EQ(handed[0]->models.at(0).boundary, 10);

    // A profile taught while listening is stored and the listener restarted with it.
    const std::shared_ptr<Listener> before = c->listener();
    int changes = 0;
    QObject::connect(c.get(), &Controller::profileChanged, [&] { ++changes; });
    EXPECT_FALSE(c->adoptProfile(unitProfile(20)));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(c->listening());
    EXPECT_NE(c->listener(), before);
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_TRUE(handed[1]);
    EXPECT_DOUBLE_EQ(handed[1]->models.at(0).boundary, 20);
    const profileStore::Loaded stored = profileStore::load(path());
    ASSERT_TRUE(stored.profile);
    EXPECT_DOUBLE_EQ(stored.profile->models.at(0).boundary, 20);

    // Forgetting deletes the file, and the general model listens again.
    EXPECT_FALSE(c->forgetProfile());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(c->hasProfile());
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_FALSE(handed[2]);
    c->pause(QStringLiteral("Listening paused"));

    // And the next start finds none.
    EXPECT_FALSE(controllerNotingProfiles()->hasProfile());
}

TEST_F(ControllerProfileTest, WithoutAProfileListenersGetTheGeneralClassifier) {
    std::unique_ptr<Controller> c = controllerNotingProfiles();
    EXPECT_FALSE(c->hasProfile());
    c->startListener();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(handed[0]);
}

TEST_F(ControllerProfileTest, AnUnusableProfileIsSetAsideAndSaidOnce) {
    QJsonObject otherVersion = QJsonDocument::fromJson(unitProfile().toJson()).object();
    otherVersion[QStringLiteral("format")] = SnapProfile::formatVersion + 1;
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"damaged", QByteArrayLiteral("{\"format\": 1, \"models\": [")},
        {"another format version", QJsonDocument(otherVersion).toJson()},
        {"not a profile", QByteArrayLiteral("[1, 2, 3]")},
    };
    for (const auto& unusable : cases) {
        SCOPED_TRACE(unusable.what);
        for (const QString& old : setAside()) {
            QFile::remove(QFileInfo(path()).path() + u'/' + old);
        }
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(unusable.bytes);
        file.close();

        handed.clear();
        std::unique_ptr<Controller> c = controllerNotingProfiles();
        EXPECT_FALSE(c->hasProfile());
        EXPECT_FALSE(QFile::exists(path()));
        EXPECT_EQ(setAside().size(), 1);
        c->applicationDidFinishLaunching();
        EXPECT_TRUE(c->status().contains(profileStore::setAsideMessage()))
            << c->status().toStdString();
        c->startListener();
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_FALSE(handed[0]) << "the general model answers";
        c->pause(QStringLiteral("Listening paused"));

        // Said once: the next start has nothing left to say about it.
        std::unique_ptr<Controller> next = controllerNotingProfiles();
        next->applicationDidFinishLaunching();
        EXPECT_FALSE(next->status().contains(profileStore::setAsideMessage()));
        EXPECT_EQ(setAside().size(), 1);
    }
}

} // namespace
} // namespace kestrola::test
