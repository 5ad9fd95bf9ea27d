#include "ui/ScriptField.h"

#include "ui/WindowStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrola {

namespace {

constexpr double darkBackgroundAlpha = 0.32; // black over the window
constexpr double restingBorderAlpha = 0.28;  // of the text colour
constexpr int restingBorder = 1;             // px
constexpr int focusBorder = 2;               // px

} // namespace

ScriptField::Editor::Editor(QWidget* parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setViewportMargins(ScriptField::insetX, ScriptField::insetY, ScriptField::insetX,
                       ScriptField::insetY);
    setFont(ScriptField::monospaced());
    // A tab as wide as four characters, the width shells and editors show.
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * 4);
    // No background of its own: the field draws it.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAccessibleName(QStringLiteral("Command"));
}

void ScriptField::Editor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (focusChanged) {
        focusChanged(true);
    }
}

void ScriptField::Editor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (focusChanged) {
        focusChanged(false);
    }
}

void ScriptField::Editor::keyPressEvent(QKeyEvent* event) {
    // Tab belongs to the text; with Ctrl the keyboard still leaves the field.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        const bool back =
            event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        event->accept();
        return;
    }
    // Escape is the window's: it cancels the editor.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

QFont ScriptField::monospaced() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(fontSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

ScriptField::ScriptField(QWidget* parent)
    : QFrame(parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    // Room for the focus border; the text inset lies inside the view.
    layout->setContentsMargins(focusBorder, focusBorder, focusBorder, focusBorder);
    editor_ = new Editor(this);
    // The empty field shows what a command looks like; it is never part of the text.
    editor_->setPlaceholderText(QStringLiteral("xdg-open \"$HOME/Downloads\""));
    layout->addWidget(editor_);
    setFocusProxy(editor_);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { emit textChanged(text()); });
    const QPointer<ScriptField> self(this);
    editor_->focusChanged = [self](bool has) {
        // Reported one turn later, when the focus change has settled.
        QTimer::singleShot(0, self, [self, has] {
            if (self && self->focused_ != has) {
                self->focused_ = has;
                self->update();
                emit self->focusedChanged(has);
            }
        });
    };
}

QString ScriptField::text() const {
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps every
    // character, and its paragraph separators are the line breaks the user typed.
    QString raw = editor_->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

void ScriptField::setText(const QString& text) {
    if (this->text() != text) {
        editor_->setPlainText(text);
    }
}

void ScriptField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool dark = windowstyle::isDark(pal);
    const int border = focused_ ? focusBorder : restingBorder;
    const QRectF outer = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(outer, radius, radius);
    p.fillPath(shape, dark ? QColor::fromRgbF(0, 0, 0, darkBackgroundAlpha) : QColor(Qt::white));
    QColor line = focused_ ? pal.color(QPalette::Active, QPalette::Highlight)
                           : pal.color(QPalette::Active, QPalette::WindowText);
    if (!focused_) {
        line.setAlphaF(restingBorderAlpha);
    }
    // Inside the edge: the pen runs half a width in.
    const qreal half = border / 2.0;
    QPen pen(line, border);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(outer.adjusted(half, half, -half, -half), radius - half, radius - half);
}

} // namespace kestrola
