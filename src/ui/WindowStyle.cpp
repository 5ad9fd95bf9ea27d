#include "ui/WindowStyle.h"

#include "ui/PanelStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrola::windowstyle {

using panelstyle::scaled;

QFont title(const QFont& base) {
    QFont font = scaled(base, 1.5);
    font.setBold(true);
    return font;
}

QFont title2(const QFont& base) {
    QFont font = scaled(base, 1.35);
    font.setBold(true);
    return font;
}

QFont callout(const QFont& base) {
    return scaled(base, 0.92);
}

bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

QColor warning(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x9f, 0x0a) : QColor(0xc9, 0x5f, 0x00);
}

QColor success(const QPalette& palette) {
    return isDark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x1f, 0x8f, 0x3a);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette own = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::WindowText, colour);
        own.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(own);
}

void makeProminent(QPushButton* button) {
    const QPalette base = QApplication::palette();
    QPalette accent = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        accent.setColor(group, QPalette::Button, base.color(group, QPalette::Highlight));
        accent.setColor(group, QPalette::ButtonText, base.color(group, QPalette::HighlightedText));
    }
    button->setPalette(accent);
}

void makePlain(QPushButton* button) {
    button->setPalette(QApplication::palette());
}

void makeDestructive(QPushButton* button) {
    const QPalette base = QApplication::palette();
    const QColor red = isDark(base) ? QColor(0xff, 0x6b, 0x60) : QColor(0xc0, 0x1c, 0x28);
    QPalette own = base;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        own.setColor(group, QPalette::ButtonText, red);
    }
    button->setPalette(own);
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return label;
}

SymbolView::SymbolView(Symbol symbol, int size, QWidget* parent, QColor colour)
    : QWidget(parent)
    , symbol_(symbol)
    , colour_(colour) {
    setFixedSize(size, size);
    // The text next to it says what it means.
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QIcon icon = symbols::icon(symbol_, QPalette::WindowText);
    if (!colour_.isValid()) {
        icon.paint(&p, rect());
        return;
    }
    // The same drawing, painted over in our own colour.
    const qreal ratio = devicePixelRatioF();
    QPixmap shape = icon.pixmap(size(), ratio);
    {
        QPainter tint(&shape);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), colour_);
    }
    p.drawPixmap(rect(), shape);
}

QHBoxLayout* symbolText(Symbol symbol, QLabel* label, QWidget* parent, int spacing) {
    QHBoxLayout* layout = row(spacing);
    const int size = QFontMetrics(label->font()).height();
    layout->addWidget(new SymbolView(symbol, size, parent), 0, Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    return layout;
}

} // namespace kestrola::windowstyle
