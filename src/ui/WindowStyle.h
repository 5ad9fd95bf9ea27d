#pragma once

#include "ui/Symbols.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestrola::windowstyle {

// What the set-up window, the voice guide and the command editor share beyond the panel's
// style: their type sizes, their few colours of their own, and small building blocks. Sizes in
// px at a scale factor of 1.

QFont title(const QFont& base);   // the set-up window's heading
QFont title2(const QFont& base);  // the guide's heading
QFont callout(const QFont& base); // notes under a form

// The least contrast a text has to its background: WCAG's AA level for normal text.
constexpr double minimumContrast = 4.5;

// Whether `palette` is a dark one (light text on a dark window).
bool isDark(const QPalette& palette);

// `colour` as drawn on `background` (a translucent one blended), its lightness moved away from the
// background's in its own hue until it has minimumContrast there.
QColor readableOn(const QColor& colour, const QColor& background);

// Warnings that do not stop anything: an orange that reads on light and dark windows, darkened
// (or lightened) in its own hue until it has minimumContrast on the palette's window.
QColor warning(const QPalette& palette);
// "Granted": a green that reads on light and dark windows, as warning() is.
QColor success(const QPalette& palette);

// Gives `widget` a fixed WindowText colour, in the active and the inactive group.
void setTextColour(QWidget* widget, const QColor& colour);

// The WCAG relative luminance of `colour` (0 black to 1 white), and the contrast ratio of two
// colours (1 to 21), the lighter one's luminance over the darker's, each plus 0.05.
double luminance(const QColor& colour);
double contrast(const QColor& a, const QColor& b);

// The colours of a prominent button for `palette`: its accent (Highlight) behind its
// HighlightedText, the accent darkened (or, behind dark text, lightened) in its own hue until the
// text reaches minimumContrast on the fill, on the fill under the pointer and on the pressed one.
struct AccentColours {
    QColor fill;
    QColor hover;
    QColor pressed;
    QColor text;
    QColor border;
    QColor focus; // the border with the keyboard focus
};
AccentColours accent(const QPalette& palette);

// The prominent button of a window: the accent colours of the application palette (taken each
// time this is called), drawn as they are, not shaded by the style.
void makeProminent(QPushButton* button);

// A button in the application palette again.
void makePlain(QPushButton* button);

// A destructive button: its text in red.
void makeDestructive(QPushButton* button);

// A row or column without margins of its own.
QHBoxLayout* row(int spacing);
QVBoxLayout* column(int spacing);

// A label that wraps and never cuts its text.
QLabel* wrappingLabel(const QString& text, QWidget* parent);

// A symbol on its own, painted in `role` of the palette of the moment (or in `colour` when set),
// at the screen's pixel ratio.
class SymbolView : public QWidget {
public:
    SymbolView(Symbol symbol, int size, QWidget* parent, QColor colour = {});
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol symbol_;
    QColor colour_;
};

// A symbol followed by a text, as one row.
QHBoxLayout* symbolText(Symbol symbol, QLabel* label, QWidget* parent, int spacing = 6);

} // namespace kestrola::windowstyle
