#include "ui/ShortcutRecorder.h"

#include "app/Controller.h"
#include "ui/KeyChord.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace kestrola {

ShortcutRecorder::ShortcutRecorder(QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(QStringLiteral("Record Hotkey"));
    // A dialog: titled and closable, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setText(QStringLiteral("Record hotkey"));
    setInformativeText(QStringLiteral("Press your key combination. Include Ctrl, Alt or Super, or "
                                      "press Return, Page Up or Page Down."));
    QPushButton* cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    // Keys never reach the button; only a click does.
    cancel->setFocusPolicy(Qt::NoFocus);
    setEscapeButton(cancel);
    setAccessibleName(QStringLiteral("Record hotkey"));
    setWindowModality(Qt::ApplicationModal);
    fitText();
}

void ShortcutRecorder::fitText() {
    // No icon, and no indent where the message box leaves room for one.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0;
            int column = 0;
            int rows = 0;
            int columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem(); spacer && column == 0) {
                spacer->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
            }
        }
        grid->invalidate();
    }
    // Wide enough for the instructions on two lines: the narrowest width at which the label
    // itself lays them out on two.
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label) {
        return;
    }
    label->ensurePolished();
    label->setMinimumWidth(0); // measured afresh
    const QFontMetrics metrics(label->font());
    const int full = metrics.horizontalAdvance(informativeText()) + 1;
    int width = full / 2;
    while (width < full && label->heightForWidth(width) > 2 * metrics.lineSpacing()) {
        width += metrics.averageCharWidth();
    }
    label->setMinimumWidth(std::min(width, full));
}

ShortcutRecorder::~ShortcutRecorder() {
    stopWatching();
}

void ShortcutRecorder::showEvent(QShowEvent* event) {
    fitText();
    QMessageBox::showEvent(event);
    // The message box has fixed its size to its text: inside the available area, also at 2x.
    screenfit::fixSize(this, size());
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
}

void ShortcutRecorder::stopWatching() {
    if (watching_) {
        qApp->removeEventFilter(this);
        watching_ = false;
    }
}

void ShortcutRecorder::done(int result) {
    stopWatching();
    QMessageBox::done(result);
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    // A shortcut of some window would act on the chord before we see it as a key press.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        return true;
    }
    if (event->type() != QEvent::KeyPress) {
        return QMessageBox::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const keychord::Answer answer = keychord::interpret(key->key(), key->modifiers());
    switch (answer.kind) {
    case keychord::Answer::ignore:
        break;
    case keychord::Answer::refuse:
        QApplication::beep();
        break;
    case keychord::Answer::cancel:
        reject();
        break;
    case keychord::Answer::record:
        recorded_ = answer.chord;
        accept();
        break;
    }
    return true;
}

QCoro::Task<std::optional<Hotkey::Chord>> ShortcutRecorder::record(QWidget* parent) {
    QPointer<ShortcutRecorder> prompt = new ShortcutRecorder(parent);
    prompt->setAttribute(Qt::WA_DeleteOnClose, false);
    prompt->show(); // modal for the whole application (set in the constructor)
    prompt->raise();
    prompt->activateWindow();
    co_await qCoro(prompt.data(), &QDialog::finished);
    if (!prompt) {
        co_return std::nullopt;
    }
    std::optional<Hotkey::Chord> result =
        prompt->result() == QDialog::Accepted ? prompt->recorded() : std::nullopt;
    prompt->deleteLater();
    co_return result;
}

} // namespace kestrola
