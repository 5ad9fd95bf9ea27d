#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrola {

// "About Kestrola": the version, the licence, the libraries the program is built on and where it
// keeps the user's settings and snap profile. Shown through the window rules, like the other
// windows; its Close button closes it.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    struct Places {
        QString settingsFile; // the settings file in use
        QString profileFile;  // where a taught snap profile is kept
    };

    explicit AboutWindow(Places places, QWidget* parent = nullptr);

    // What `kestrola --version` prints after the program's name.
    static QString version();
    // The libraries the program links, each with what it does for it, in the order shown.
    static QStringList libraries();
    static QString licenceText();

    // For the tests.
    QLabel* versionText() const { return version_; }
    QLabel* licence() const { return licence_; }
    QLabel* libraryList() const { return libraries_; }
    QLabel* placesText() const { return places_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    void fitHeight();

    QWidget* content_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* licence_ = nullptr;
    QLabel* libraries_ = nullptr;
    QLabel* places_ = nullptr;
    QPushButton* close_ = nullptr;
    std::vector<QWidget*> secondary_;
};

} // namespace kestrola
