#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

namespace kestrola {

namespace platform {
class OverlayLayer;
}

class Controller;

// Where the overlay of `size` goes (its top-left corner), in the desktop's coordinates (y down):
// Overlay::screenMargin px inside the bottom-right corner of `available`. When the open panel's
// frame `panel` (empty while the panel is closed) would lie under it there, just clear of the
// panel instead: left of it on the same line, else above it, each only where it stays inside
// `available`; a panel that leaves no such room is covered as before.
QPoint overlayPosition(const QSize& size, const QRect& available, const QRect& panel);

// The floating status box near the bottom-right corner of the primary screen. It stays above
// every window on every desktop, never takes the keyboard focus, and lets clicks through to
// whatever lies beneath it. The owner decides when it hides: in the program, OverlayWindows below.
class Overlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumTextWidth = 380; // px; longer lines wrap
    static constexpr int maximumLines = 7;       // further lines are cut, the last one elided
    static constexpr int screenMargin = 22;      // px from the right and bottom of the usable area
    static constexpr int padding = 16;           // px around the text
    static constexpr int panelGap = 12;          // px between the box and an open panel
    static constexpr qreal cornerRadius = 16;    // px

    explicit Overlay(const QString& text);

    QString text() const { return text_; }
    // The lines as drawn: wrapped at the text width and cut after maximumLines.
    QStringList lines() const { return lines_; }

    // Sizes the box to its text, places it in the corner of the primary screen's usable area
    // (clear of `panel`, the open panel's frame, as overlayPosition says) and shows it without
    // activating this program.
    void present(const QRect& panel = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();

    QString text_;
    QStringList lines_;
    QFont font_;
    int textWidth_ = 0;
};

// Keeps the controller's overlay on screen: a new window for each overlay the controller shows,
// hidden when the controller hides it, and deleted once it is hidden and no longer current. Each
// is placed clear of the controller's panel while that is open. Given a `layer` (a desktop's own
// place above the windows), the box is drawn into it instead and its window never shows.
class OverlayWindows : public QObject {
    Q_OBJECT
public:
    explicit OverlayWindows(Controller& controller, QObject* parent = nullptr,
                            platform::OverlayLayer* layer = nullptr);
    ~OverlayWindows() override;

    // The window of the controller's current overlay; null when there is none.
    Overlay* current() const { return current_; }

private:
    void follow(Controller& controller);

    QPointer<Overlay> current_;
    std::uint64_t serial_ = 0;
    platform::OverlayLayer* layer_ = nullptr;
};

} // namespace kestrola
