#include "ui/ScreenFit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace kestrola::screenfit {

QSize fitSize(const QSize& wanted, const QRect& available, const QMargins& frame) {
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return {std::max(1, std::min(wanted.width(), width)),
            std::max(1, std::min(wanted.height(), height))};
}

QPoint centredFrame(const QSize& size, const QRect& available, const QMargins& frame) {
    QRect outer = QRect(QPoint(), size).marginsAdded(frame);
    outer.moveCenter(available.center());
    // Right and bottom edges first, so that the left and the top win when both cannot hold.
    outer.moveRight(std::min(outer.right(), available.right()));
    outer.moveBottom(std::min(outer.bottom(), available.bottom()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    return outer.topLeft();
}

QMargins frameOf(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    if (!window->isVisible() || inner == outer) {
        return frameAllowance;
    }
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QRect availableFor(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

const QString scrollName = QStringLiteral("screenfit-scroll");

} // namespace

QWidget* scrollingContent(QWidget* window) {
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName(scrollName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // No scroll bars until fixSize finds the window too big for its screen.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return content;
}

int contentHeight(QWidget* content, int width) {
    QLayout* layout = content->layout();
    layout->activate();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                       : layout->totalSizeHint().height();
}

void fixSize(QWidget* window, const QSize& wanted) {
    const QRect available = availableFor(window);
    const QSize size = available.isEmpty() ? wanted : fitSize(wanted, available, frameOf(window));
    window->setFixedSize(size);
    // Scroll bars only where the window is smaller than its content: a content whose height
    // follows its width would otherwise keep a bar it made room for itself.
    if (auto* scroll = window->findChild<QScrollArea*>(scrollName, Qt::FindDirectChildrenOnly)) {
        scroll->setHorizontalScrollBarPolicy(
            size.width() < wanted.width() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(
            size.height() < wanted.height() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

void centre(QWidget* window) {
    const QRect available = availableFor(window);
    if (!available.isEmpty()) {
        window->move(centredFrame(window->size(), available, frameOf(window)));
    }
}

} // namespace kestrola::screenfit
