#include <QApplication>

#include <gtest/gtest.h>

// Main of the widget tests: a QApplication on Qt's offscreen platform, which draws into memory.
// The platform theme is left unset, so the widgets get Qt's own style and palette.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
