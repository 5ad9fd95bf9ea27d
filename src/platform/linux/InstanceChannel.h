#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <sys/un.h>

namespace kestrola {

// The longest path, in bytes, a socket of the channel may have. A local socket's address holds
// the path and its terminating zero in a fixed array, and Qt refuses a path that fills the array
// to the last byte before the zero as well (106 bytes on Linux).
constexpr std::size_t longestSocketPath = sizeof(sockaddr_un::sun_path) - 2;

// How a later start of Kestrola reaches the running instance: a local socket next to the
// instance lock. Only processes of the same user are heard; the folder is private as well.
//
// A request is one line, "menu\n"; the instance answers "ok\n" once it has acted on it.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);

    // Listens at `path`, replacing whatever socket a dead instance left there: call it only while
    // holding the instance lock. Nothing on success, else a one-line reason (also for a path too
    // long for a local socket's address).
    std::optional<QString> listen(const QString& path);

signals:
    // Main thread, before the answer goes out.
    void menuRequested();

private:
    void accept();

    QLocalServer server_;
};

// Asks the instance listening at `path` to open its menu. True once it answered, false when it
// did not within `limit` (not listening yet counts as not answering, so a start right after the
// instance's own start is waited for). False at once for a path too long for a local socket, where
// no instance can listen.
bool requestMenu(const QString& path, std::chrono::milliseconds limit);

} // namespace kestrola
