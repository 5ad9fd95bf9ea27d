#pragma once

// The windows the controller asks about, scripted: whether the editor and the set-up window are
// open, and pickers that answer when the test says so.

#include "app/WindowHost.h"
#include "tasks/MainThreadTask.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrola::test {

class FakeWindowHost : public WindowHost {
public:
    bool editor = false;
    bool setup = false;
    int editorFronted = 0;
    int setupsShown = 0;

    // The application chooser last opened: its title and folders, and how to answer it.
    struct Chooser {
        QString title;
        QStringList folders;
        std::function<void(std::optional<QUrl>)> answer;
    };
    std::vector<Chooser> choosers;

    // What the shortcut recorder answers; while `holdRecording` is set it answers only once
    // finishRecording() is called (the host must outlive the recording then).
    std::optional<Hotkey::Chord> recorded;
    bool holdRecording = false;
    int recordings = 0;
    std::function<void()> duringRecording; // called as each recording starts

    bool editorOpen() const override { return editor; }
    void frontEditor() override { ++editorFronted; }
    bool setupVisible() const override { return setup; }
    void showSetup() override { ++setupsShown; }
    void chooseApplication(const QString& title, const QStringList& folders,
                           std::function<void(std::optional<QUrl>)> chosen) override {
        choosers.push_back({title, folders, std::move(chosen)});
    }
    QCoro::Task<std::optional<Hotkey::Chord>> recordShortcut() override {
        ++recordings;
        if (duringRecording) {
            duringRecording();
        }
        if (holdRecording) {
            co_await sleepFor(std::chrono::hours(1), finish_.get_token());
        }
        co_return recorded;
    }
    void finishRecording() { finish_.request_stop(); }

private:
    std::stop_source finish_;
};

} // namespace kestrola::test
