#pragma once

#include <QFrame>
#include <QIcon>
#include <QUrl>

class QLabel;

namespace kestrola::guideparts {

// Small pieces of the voice guide.

// A rounded area in the text-background colour: the search row and the list.
class RoundedPanel : public QFrame {
public:
    static constexpr int radius = 8;
    explicit RoundedPanel(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// An icon drawn at the widget's size.
class IconView : public QWidget {
public:
    IconView(QIcon icon, int size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon icon_;
};

// The icon the desktop entry at `url` names, from the icon theme or its own file; a generic one
// when it names none. Each entry is read once.
QIcon applicationIcon(const QUrl& url);

// A plain-text label whose text can be selected with the mouse, wrapping.
QLabel* selectable(const QString& text, QWidget* parent);

} // namespace kestrola::guideparts
