#pragma once

#include "platform/Workspace.h"

#include <QByteArray>

#include <optional>
#include <vector>

// What /proc tells of the user's processes, for the workspaces that find an application's
// processes and follow the ones they launched.
namespace kestrola::platform::procfs {

// The value of `name` in the environment the process started with; nothing when the process has
// no such variable or its environment cannot be read.
std::optional<QByteArray> environmentValue(ProcessId pid, const QByteArray& name);

// Whether the process is gone: no longer listed, a zombie or dead.
bool processEnded(ProcessId pid);

// The processes of this user, this program's own among them.
std::vector<ProcessId> ownProcesses();

} // namespace kestrola::platform::procfs
