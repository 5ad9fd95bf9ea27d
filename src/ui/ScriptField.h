#pragma once

#include <QFrame>
#include <QPlainTextEdit>

#include <functional>

namespace kestrola {

// The command editor's field for a shell command: monospaced plain text that is kept exactly as
// typed. Nothing is substituted or corrected, Tab types a tab (Ctrl+Tab moves on), and what
// `text()` gives is the document's own characters (no-break spaces stay what they are).
//
// It draws its own rounded background and border: 1 px in the text colour at 28% while it is
// not focused, 2 px in the accent colour while it is.
class ScriptField : public QFrame {
    Q_OBJECT
public:
    // The text view inside.
    class Editor : public QPlainTextEdit {
    public:
        explicit Editor(QWidget* parent);
        // Called after the view took or gave up keyboard focus, with whether it has it now.
        std::function<void(bool)> focusChanged;

    protected:
        void focusInEvent(QFocusEvent* event) override;
        void focusOutEvent(QFocusEvent* event) override;
        void keyPressEvent(QKeyEvent* event) override;
    };

    static constexpr int height = 132;
    static constexpr int radius = 7;
    static constexpr int insetX = 10; // text inset, px
    static constexpr int insetY = 9;
    static constexpr int fontSize = 13; // px at a scale factor of 1

    explicit ScriptField(QWidget* parent = nullptr);

    QString text() const;
    // Replaces the text only when it differs, so the caret and the selection survive.
    void setText(const QString& text);
    // Whether the text view has focus, as last reported (one event-loop turn after the change).
    bool focused() const { return focused_; }
    Editor* editor() const { return editor_; }

    // The font the field uses: the system's fixed-width font, 13 px, regular.
    static QFont monospaced();

signals:
    void textChanged(const QString& text);
    void focusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Editor* editor_ = nullptr;
    bool focused_ = false;
};

} // namespace kestrola
