#include "ui/ShortcutRecorder.h"

#include "app/Controller.h"
#include "ui/KeyChord.h"
#include "ui/ScreenFit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorosignal.h>

namespace kestrola {

ShortcutRecorder::ShortcutRecorder(QWidget* parent)
    : QMessageBox(parent) {
    setWindowTitle(QStringLiteral("Kestrola"));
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
}

ShortcutRecorder::~ShortcutRecorder() {
    stopWatching();
}

void ShortcutRecorder::showEvent(QShowEvent* event) {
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
