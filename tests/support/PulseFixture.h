#pragma once

#include "support/PulseSession.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace kestrola::test {

// A suite that shares one private PulseAudio server with a virtual microphone (see PulseSession)
// and a folder of sounds made once for the suite. Each test starts with "vmic", the virtual
// microphone, as the default source.
class PulseFixture : public ::testing::Test {
protected:
    // For the suite's SetUpTestSuite: starts the server, then `makeSounds`, which writes the
    // suite's sounds with sound() and answers whether it could.
    static void startSuite(const std::function<bool()>& makeSounds) {
        session = new PulseSession;
        startError = session->start();
        files = new QTemporaryDir;
        soundsMade = makeSounds();
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
        delete files;
        files = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
        ASSERT_TRUE(soundsMade) << "sox could not build the test sounds";
        ASSERT_TRUE(session->pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
    }

    // A file in the suite's folder.
    static QString sound(const QString& name) { return files->filePath(name); }

    static inline PulseSession* session = nullptr;
    static inline QTemporaryDir* files = nullptr;
    static inline QString startError;
    static inline bool soundsMade = false;
};

} // namespace kestrola::test
