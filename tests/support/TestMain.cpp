#include <QCoreApplication>

#include <gtest/gtest.h>

// Main of the non-GUI test executables: a QCoreApplication exists for the whole run, so code that
// needs an event loop (timers, coroutines, processes) works.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
