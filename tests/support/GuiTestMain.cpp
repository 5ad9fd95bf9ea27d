#include "support/XSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

// Main of the GUI test executables: a private X server with a window manager runs for the whole
// executable, and the QApplication is connected to it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrola::test::XSession x;
    if (QString error = x.start(); !error.isEmpty()) {
        std::fprintf(stderr, "cannot start the test X session: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    return rc;
}
