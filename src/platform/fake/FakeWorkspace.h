#pragma once

#include "platform/Workspace.h"

#include <map>

namespace kestrola::platform {

// A scriptable workspace for tests: installed entries, running processes and their state, and a
// launch outcome; it records every request it was given.
class FakeWorkspace : public Workspace {
public:
    struct Process {
        bool active = false;
        bool hidden = false;
        bool terminated = false;
        // activate() makes the process active after this many further isActive() queries;
        // negative: activate() never works.
        int activationDelay = 0;
        // Whether reopen() makes the process active.
        bool reopenActivates = true;
        int activeQueriesUntilActive = -1; // internal countdown started by activate()
    };

    std::map<QString, QUrl> installed;        // identifier -> entry
    std::map<QUrl, QString> entryIdentifiers; // entry -> identifier it declares
    std::map<QString, std::vector<RunningApplication>> running;
    std::map<ProcessId, Process> processes;

    // What launch() delivers. On success the process runs under `launchId` and, with
    // `launchActivates`, comes to the front.
    LaunchResult launchResult{4242, std::nullopt};
    bool launchActivates = true;
    QString launchId;
    std::optional<QString> reopenError;

    std::vector<QUrl> launches;
    std::vector<std::pair<ProcessId, QUrl>> reopens;
    std::vector<ProcessId> activations;
    std::vector<ProcessId> unhides;
    int activeQueries = 0;

    std::optional<QUrl> applicationUrl(const QString& id) override;
    std::optional<QString> identifierAt(const QUrl& url) override;
    std::vector<RunningApplication> runningApplications(const QString& id) override;
    std::optional<ProcessId> frontmostProcess() override;
    bool isActive(ProcessId pid) override;
    bool isHidden(ProcessId pid) override;
    bool isTerminated(ProcessId pid) override;
    void unhide(ProcessId pid) override;
    void activate(ProcessId pid) override;
    QCoro::Task<LaunchResult> launch(QUrl url) override;
    QCoro::Task<std::optional<QString>> reopen(ProcessId pid, QUrl url) override;

    // Makes `pid` the only active process.
    void makeActive(ProcessId pid);
};

} // namespace kestrola::platform
