// A desktop portal for tests, started by the test's private session bus on the first call to
// org.freedesktop.portal.Desktop: it answers as xdg-desktop-portal does for the two services
// Kestrola asks of it, the Settings portal's `org.freedesktop.appearance` `color-scheme` and the
// FileChooser portal's OpenFile. The test drives it through io.github.kestrola.FakePortal on the
// same object:
//   SetColorScheme(u)  the value Read and ReadOne give from now on, and a SettingChanged signal
//   SetVersion(u)      the Settings portal's version: below 2 it has no ReadOne
//   Requests() -> as   every OpenFile request so far, one JSON object each:
//                      {"title", "accept_label", "modal", "filters": [[name, pattern]]}
//   Respond(s)         answers the last OpenFile request with that URI chosen (response 0), or
//                      as cancelled (response 1) when it is empty
//   Quit()             ends the portal

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Serves as the registered object, as the source of SettingChanged and as the prefix of every
// request handle.
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colourKey = QStringLiteral("color-scheme");
const QString control = QStringLiteral("io.github.kestrola.FakePortal");

// The FileChooser portal's filters, a(sa(us)), as [[name, pattern], ...].
QJsonArray filters(const QVariant& value) {
    QJsonArray result;
    // A request without filters gives an invalid QVariant here, which ends as an empty array.
    // Nested D-Bus containers reach this point as a QDBusArgument still to be read.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return result;
    }
    // Must be const: that selects QDBusArgument's reading overloads of beginArray() and
    // beginStructure() rather than the writing ones.
    const auto argument = qvariant_cast<QDBusArgument>(value);
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        while (!argument.atEnd()) {
            // Read only to move past it to the pattern; it is not reported.
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            // One row for each pattern, with the name repeated: ("Images", [(0, "*.png"), (0,
            // "*.jpg")]) becomes [["Images","*.png"],["Images","*.jpg"]]. A filter without
            // patterns leaves no row.
            result.append(QJsonArray{name, pattern});
        }
        argument.endArray();
        argument.endStructure();
    }
    argument.endArray();
    return result;
}

// Receives the calls made to the portal path and tells them apart by interface and member. The
// control calls change the same fields that the portal calls answer from, so a test's change shows
// in the next answer.
class Portal : public QDBusVirtualObject {
public:
    explicit Portal(QDBusConnection bus)
        : bus_(std::move(bus)) {}

    QString introspect(const QString&) const override { return {}; }

    // Each branch only builds `reply`, and the single send at the end delivers it, so every path
    // answers the caller once. A known member with the wrong number of arguments falls through to
    // an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> in = message.arguments();
        QDBusMessage reply;
        if (message.interface() == settingsInterface &&
            (member == QLatin1String("ReadOne") || member == QLatin1String("Read"))) {
            // Checked before the arguments, so at version 1 even a valid ReadOne is an unknown
            // method, while Read works at either version.
            if (member == QLatin1String("ReadOne") && version_ < 2) {
                reply = message.createErrorReply(QDBusError::UnknownMethod,
                                                 QStringLiteral("No such method ReadOne"));
            } else if (in.size() != 2 || in[0].toString() != appearance ||
                       in[1].toString() != colourKey) {
                reply = message.createErrorReply(
                    QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                    QStringLiteral("Requested setting not found"));
            } else if (member == QLatin1String("ReadOne")) {
                // The QDBusVariant makes the reply a D-Bus variant; a bare uint would go out as a
                // plain number.
                reply = message.createReply(
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))));
            } else {
                // Read's answer is the setting's variant inside another.
                reply = message.createReply(QVariant::fromValue(
                    QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))))));
            }
        } else if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                   member == QLatin1String("Get") && in.size() == 2 &&
                   in[1].toString() == QLatin1String("version")) {
            // SetVersion affects only the Settings interface; any other interface name gets 3.
            const uint version = in[0].toString() == settingsInterface ? version_ : 3;
            reply = message.createReply(QVariant::fromValue(QDBusVariant(version)));
        } else if (message.interface() == chooserInterface && member == QLatin1String("OpenFile") &&
                   in.size() == 3) {
            // The options arrive as an unread QDBusArgument, so they need qdbus_cast. The filters
            // inside stay unread until filters() walks them.
            const QVariantMap options = qdbus_cast<QVariantMap>(in[2]);
            QString token = options.value(QStringLiteral("handle_token")).toString();
            if (token.isEmpty()) {
                // Counted before this request is appended, so the first one without a token
                // becomes request1.
                token = QStringLiteral("request%1").arg(requests_.size() + 1);
            }
            // The caller's unique name without its colon and with dots replaced, since an object
            // path allows neither: ":1.42" becomes "1_42". The caller can therefore work out the
            // handle and listen on it before the reply comes.
            QString sender = message.service().mid(1);
            sender.replace(QLatin1Char('.'), QLatin1Char('_'));
            // Replaced by each request, so Respond can reach only the latest one.
            handle_ = path + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
            // Absent options are recorded too: modal as true, accept_label as an empty string. The
            // first argument is not recorded.
            requests_.append(QString::fromUtf8(
                QJsonDocument(QJsonObject{
                                  {QStringLiteral("title"), in[1].toString()},
                                  {QStringLiteral("accept_label"),
                                   options.value(QStringLiteral("accept_label")).toString()},
                                  {QStringLiteral("modal"),
                                   options.value(QStringLiteral("modal"), true).toBool()},
                                  {QStringLiteral("filters"),
                                   filters(options.value(QStringLiteral("filters")))},
                              })
                    .toJson(QJsonDocument::Compact)));
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(handle_)));
        } else if (message.interface() == control) {
            // The empty reply stands for the commands that return nothing; Requests and the
            // unknown-member branch replace it.
            reply = message.createReply();
            if (member == QLatin1String("SetColorScheme") && in.size() == 1) {
                // The signal is sent before this call's reply, as it is for Respond.
                setColourScheme(in[0].toUInt());
            } else if (member == QLatin1String("SetVersion") && in.size() == 1) {
                version_ = in[0].toUInt();
            } else if (member == QLatin1String("Requests")) {
                reply = message.createReply(requests_);
            } else if (member == QLatin1String("Respond") && in.size() == 1) {
                respond(in[0].toString());
            } else if (member == QLatin1String("Quit")) {
                // Queued, so that it runs from the event loop after this method has sent its
                // reply.
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                          Qt::QueuedConnection);
            } else {
                reply = message.createErrorReply(QDBusError::UnknownMethod, member);
            }
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        // Tells QtDBus that the call is handled, even where the answer was an error.
        return true;
    }

    void setColourScheme(uint scheme) {
        // Stored before the signal, so a listener that reacts by reading gets the new value.
        // Setting the same value again still signals.
        scheme_ = scheme;
        QDBusMessage signal =
            QDBusMessage::createSignal(path, settingsInterface, QStringLiteral("SettingChanged"));
        // A single variant, unlike the nested pair that Read returns.
        signal << appearance << colourKey << QVariant::fromValue(QDBusVariant(scheme_));
        bus_.send(signal);
    }

    // Needs an earlier OpenFile, whose handle is the path this signal comes from.
    void respond(const QString& uri) {
        QDBusMessage signal = QDBusMessage::createSignal(
            handle_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        QVariantMap results;
        if (!uri.isEmpty()) {
            results.insert(QStringLiteral("uris"), QStringList{uri});
        }
        // The uint cast fixes the D-Bus type, as a plain int would be sent as signed. A cancelled
        // request carries 1 and an empty map.
        signal << uint(uri.isEmpty() ? 1 : 0) << results;
        bus_.send(signal);
    }

private:
    QDBusConnection bus_;
    uint scheme_ = 0;
    uint version_ = 2;
    // Grows for the life of the process, so a test sharing one bus session sees earlier requests
    // as well.
    QStringList requests_;
    QString handle_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Started by the bus: its address is the starter's.
    QDBusConnection bus = qEnvironmentVariableIsSet("DBUS_STARTER_ADDRESS")
                              ? QDBusConnection::connectToBus(QDBusConnection::ActivationBus,
                                                              QStringLiteral("starter"))
                              : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake portal: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    Portal portal(bus);
    // The object goes first and the name second: the bus holds the call that started this program
    // until the name is owned, and by then the object must be there to answer it.
    if (!bus.registerVirtualObject(path, &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    return QCoreApplication::exec();
}
