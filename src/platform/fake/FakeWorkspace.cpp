/*
 * Answers workspace queries from maps the test fills, and plays launches and activations on them.
 * activate(), launch() and reopen() record the request first, then may bring a process to the
 * front through makeActive(); after activate() with a delay, that happens during a later
 * isActive() call. Asking about the state of an unknown process id adds it with default state.
 */
#include "platform/fake/FakeWorkspace.h"

namespace kestrola::platform {

std::optional<QUrl> FakeWorkspace::applicationUrl(const QString& id) {
    const auto it = installed.find(id);
    return it == installed.end() ? std::nullopt : std::optional<QUrl>(it->second);
}

std::optional<QString> FakeWorkspace::identifierAt(const QUrl& url) {
    const auto it = entryIdentifiers.find(url);
    return it == entryIdentifiers.end() ? std::nullopt : std::optional<QString>(it->second);
}

std::vector<RunningApplication> FakeWorkspace::runningApplications(const QString& id) {
    const auto it = running.find(id);
    return it == running.end() ? std::vector<RunningApplication>{} : it->second;
}

std::optional<ProcessId> FakeWorkspace::frontmostProcess() {
    // If a test marks several processes active, the first in map order wins.
    for (const auto& [pid, process] : processes) {
        if (process.active && !process.terminated) {
            return pid;
        }
    }
    return std::nullopt;
}

bool FakeWorkspace::isActive(ProcessId pid) {
    ++activeQueries;
    Process& p = processes[pid];
    // With activationDelay 2, two queries of an inactive process count 2 down to 0 and answer
    // false; the third activates it and sets -1, which stops the countdown.
    if (p.activeQueriesUntilActive == 0) {
        p.activeQueriesUntilActive = -1;
        makeActive(pid);
    } else if (p.activeQueriesUntilActive > 0) {
        --p.activeQueriesUntilActive;
    }
    return processes[pid].active && !processes[pid].terminated;
}

bool FakeWorkspace::isHidden(ProcessId pid) {
    return processes[pid].hidden;
}

bool FakeWorkspace::isTerminated(ProcessId pid) {
    return processes[pid].terminated;
}

void FakeWorkspace::unhide(ProcessId pid) {
    unhides.push_back(pid);
    processes[pid].hidden = false;
}

void FakeWorkspace::activate(ProcessId pid) {
    activations.push_back(pid);
    Process& p = processes[pid];
    if (p.activationDelay == 0) {
        makeActive(pid);
    } else if (p.activationDelay > 0) {
        p.activeQueriesUntilActive = p.activationDelay;
    }
}

QCoro::Task<LaunchResult> FakeWorkspace::launch(QUrl url) {
    launches.push_back(url);
    if (!launchResult.error) {
        // Adds the process if it is new; state the test set beforehand is kept.
        processes[launchResult.pid];
        if (launchActivates) {
            makeActive(launchResult.pid);
        }
        if (!launchId.isEmpty()) {
            running[launchId].push_back({launchResult.pid, url});
        }
    }
    co_return launchResult;
}

QCoro::Task<std::optional<QString>> FakeWorkspace::reopen(ProcessId pid, QUrl url) {
    reopens.emplace_back(pid, url);
    // A failed reopen is recorded but leaves `processes` untouched.
    if (!reopenError && processes[pid].reopenActivates) {
        makeActive(pid);
    }
    co_return reopenError;
}

void FakeWorkspace::makeActive(ProcessId pid) {
    for (auto& [other, process] : processes) {
        process.active = other == pid;
    }
    // Needed for a process not yet in the map, which the loop cannot reach.
    processes[pid].active = true;
}

} // namespace kestrola::platform
