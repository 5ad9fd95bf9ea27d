#pragma once

#include "keys/Hotkey.h"

#include <QCoroTask>
#include <QMessageBox>

#include <functional>
#include <optional>

namespace kestrola {

// The modal prompt that records one key chord. While it is up it sees every key press of the
// application before any window does (the prompt's own button included), so Return, Escape and
// Space are recorded or cancel rather than pressing "Cancel".
class ShortcutRecorder : public QMessageBox {
    Q_OBJECT
public:
    explicit ShortcutRecorder(QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    // Shows a prompt and gives the recorded chord when it closes, or nothing when the user
    // cancelled (Escape or "Cancel").
    static QCoro::Task<std::optional<Hotkey::Chord>> record(QWidget* parent = nullptr);

    const std::optional<Hotkey::Chord>& recorded() const { return recorded_; }

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void stopWatching();
    // Sizes the prompt to its instructions: on two lines, without the icon's empty column.
    void fitText();

    std::optional<Hotkey::Chord> recorded_;
    bool watching_ = false;
};

// Records one chord: ShortcutRecorder::record in the program, a scripted answer in tests.
using HotkeyRecorder = std::function<QCoro::Task<std::optional<Hotkey::Chord>>()>;

} // namespace kestrola
