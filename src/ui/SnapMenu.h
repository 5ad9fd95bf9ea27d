#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace kestrola {

// A pop-up button of the panel. It always shows the stored choice: a pick is handed to `choose`
// and the button goes straight back to `selection`, so it changes only when the controller's
// state changes and the panel renders again. A pick that opens a chooser or the recorder, or
// one the controller refuses, therefore never leaves a wrong title showing.
class SnapMenu : public QComboBox {
    Q_OBJECT
public:
    struct Menu {
        QString label;      // accessible name of the button
        QStringList titles; // the entries, in order
        int selection = 0;  // index into `titles` shown as chosen
        // One more entry after a separator; none means neither separator nor entry.
        std::optional<QString> extra;
        // The picked entry's index in `titles`, or nothing for the extra entry.
        std::function<void(std::optional<int>)> choose;
        // Entries of `titles` listed but not offered, each with why, which shows as its tool tip;
        // picking one does nothing. One may still be the selection, for a choice stored earlier.
        std::map<int, QString> unavailable = {};
    };

    explicit SnapMenu(QWidget* parent = nullptr);

    // Takes the new value: rebuilds the entries only when their titles changed, then selects.
    void setMenu(Menu menu);
    const Menu& menu() const { return menu_; }

    // The entry titles as the button holds them, a separator as an empty title.
    QStringList entryTitles() const;
    // Whether entry `index` can be picked, and the reason shown with it when it cannot.
    bool entryEnabled(int index) const;
    QString entryReason(int index) const;

    // What a user's pick of entry `index` does (the button's own signal calls this).
    void pick(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Menu menu_;
};

} // namespace kestrola
