#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Main of the screen-fit test: Qt's offscreen platform with two screens of 1280x800 side by side,
// the first at a scale of 1, the second at 2 (640x400 logical px, as QT_SCALE_FACTOR=2 makes
// it).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        return 1;
    }
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return 1;
    }
    file.write(R"({"screens": [
        {"name": "single", "x": 0, "y": 0, "width": 1280, "height": 800},
        {"name": "double", "x": 1280, "y": 0, "width": 1280, "height": 800}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_SCALE_FACTOR");
    qputenv("QT_SCREEN_SCALE_FACTORS", "single=1;double=2");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
