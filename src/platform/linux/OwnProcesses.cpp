/*
 * Answers questions about processes by reading /proc afresh on each call, with no state kept
 * between calls. A process listed by one function may therefore be gone when another asks about
 * it.
 */
#include "platform/linux/OwnProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace kestrola::platform::procfs {

std::optional<QByteArray> environmentValue(ProcessId pid, const QByteArray& name) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // With the '=' included, HOME does not match HOMEPAGE=x, and HOME= gives an empty value rather
    // than nothing.
    const QByteArray prefix = name + '=';
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith(prefix)) {
            return entry.mid(prefix.size());
        }
    }
    return std::nullopt;
}

bool processEnded(ProcessId pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // In "7 (a) b) Z 1" the last parenthesis is at 7, so the state is at 9. Text too short gives
    // '?', which counts as not ended.
    const char state = close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
    return state == 'Z' || state == 'X';
}

std::vector<ProcessId> ownProcesses() {
    std::vector<ProcessId> pids;
    const uid_t me = ::getuid();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const ProcessId pid = name.toInt(&number);
        // Entries such as "self" are not numbers and drop out here.
        if (number && QFileInfo(QStringLiteral("/proc/") + name).ownerId() == me) {
            pids.push_back(pid);
        }
    }
    return pids;
}

} // namespace kestrola::platform::procfs
