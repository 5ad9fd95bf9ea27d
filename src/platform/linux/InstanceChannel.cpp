/*
 * Carries one short request between two processes over a local socket. On the server side,
 * accept() takes each waiting connection, checks the user behind it and leaves the rest to a
 * readyRead handler, which runs from the event loop, answers a known request and closes. On the
 * client side, requestMenu() blocks its caller instead: it connects, writes and reads under one
 * shared deadline. Both sides share the request, the answer and the size limit defined here.
 */
#include "platform/linux/InstanceChannel.h"

#include "logging/Logging.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace kestrola {

namespace {

using namespace std::chrono_literals;

const QByteArray menuRequest = "menu\n";
const QByteArray answer = "ok\n";
constexpr qint64 longestRequest = 64; // bytes; anything longer is not one of ours
constexpr auto retryGap = 50ms;

// The kernel supplies the peer's user ID, so the other process cannot claim a different one. A
// failed query counts as another user.
bool sameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::getuid();
}

// Qt reports a path too long only as a "name error", and its client just never connects.
std::optional<QString> tooLong(const QString& path) {
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two. With a limit of
    // 106, a path of 106 bytes passes and one of 107 is refused.
    if (static_cast<std::size_t>(QFile::encodeName(path).size()) <= longestSocketPath) {
        return std::nullopt;
    }
    return QStringLiteral("the path is longer than the %1 bytes a local socket allows")
        .arg(longestSocketPath);
}

} // namespace

InstanceServer::InstanceServer(QObject* parent)
    : QObject(parent) {
    // Has to be set before listen(), which creates the socket file with these permissions.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::accept);
}

std::optional<QString> InstanceServer::listen(const QString& path) {
    if (const std::optional<QString> problem = tooLong(path)) {
        return QStringLiteral("cannot listen for other starts at %1: %2").arg(path, *problem);
    }
    // A socket file left on disk would make listen() fail with the address in use, even with no
    // process behind it.
    QLocalServer::removeServer(path);
    if (!server_.listen(path)) {
        return QStringLiteral("cannot listen for other starts at %1: %2")
            .arg(path, server_.errorString());
    }
    return std::nullopt;
}

void InstanceServer::accept() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!sameUser(*socket)) {
            qCWarning(logging::settings) << "Refused a connection from another user";
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A request may arrive in pieces: "me" alone just waits for the next readyRead. More
            // than 64 bytes without a newline ends the connection, so a peer cannot make the
            // buffer grow without end.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestRequest) {
                    qCInfo(logging::settings) << "Dropped an over-long request from another start";
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(longestRequest);
            if (line == menuRequest) {
                emit menuRequested();
                socket->write(answer);
                socket->flush();
            }
            // Closes after one line, whether it was known or not; bytes still waiting to be
            // written go out first.
            socket->disconnectFromServer();
        });
    }
}

bool requestMenu(const QString& path, std::chrono::milliseconds limit) {
    if (const std::optional<QString> problem = tooLong(path)) {
        // The instance could not listen there either; waiting would not help.
        qCInfo(logging::settings) << "Cannot reach the running instance at" << path << *problem;
        return false;
    }
    // One deadline covers all the steps: with a limit of 2000 ms, 300 ms spent connecting leave
    // 1700 ms for the write and the reply.
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        // Checked only after a failed attempt, so at least one is made however short the limit.
        if (deadline.hasExpired()) {
            qCInfo(logging::settings)
                << "The running instance did not accept a connection:" << socket.errorString();
            return false;
        }
        // Connecting to a missing socket fails at once; without the pause this loop would spin
        // until the deadline.
        QThread::msleep(static_cast<unsigned long>(retryGap.count()));
    }
    socket.write(menuRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= longestRequest) {
        // Bytes that are already buffered are taken first, because waitForReadyRead() waits for
        // new ones and could time out with the full answer at hand.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        reply += socket.readAll();
    }
    return reply == answer;
}

} // namespace kestrola
