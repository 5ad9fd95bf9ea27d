// The `kestrola` program in the two kinds of system tray Linux desktops have: an XEmbed tray
// (tint2, trayer), where the icon is a window docked into the tray's own, and a
// StatusNotifierItem host on the session bus (xfce4-panel's tray; KDE Plasma and GNOME's
// AppIndicator extension speak the same protocol), where the icon is an object registered with
// org.kde.StatusNotifierWatcher. In both the icon must appear, and activating it must open the
// panel. Runs under dbus-run-session, on the test's own X server with a window manager.

#include "support/PulseSession.h"
#include "support/Wait.h"
#include "support/XSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

namespace kestrola::test {
namespace {

// A home of the test's own: configuration and runtime folder.
struct Home {
    Home() {
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QDir(dir.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }

    // For a program started here. Without `sessionBus`, the bus address leads nowhere (an unset
    // one would let D-Bus start a bus of its own on the display, which outlives the test).
    QProcessEnvironment environment(bool sessionBus) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        if (!sessionBus) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        }
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }
    QTemporaryDir dir;
};

// A sound server with a virtual microphone, so that listening can start. PulseSession keeps the
// display and the session bus from the programs it serves; the tray programs need both.
struct SoundServer {
    QString start() {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QString error = pulse.start();
        for (const auto& [name, value] :
             {std::pair("DISPLAY", display), std::pair("DBUS_SESSION_BUS_ADDRESS", bus)}) {
            if (!value.isEmpty()) {
                qputenv(name, value);
            }
        }
        return error;
    }
    PulseSession pulse;
};

// A process of the test, ended when the test ends.
struct Program {
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    }
    bool start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        return process.waitForStarted();
    }
    qint64 pid() const { return process.processId(); }
    QProcess process;
};

// The windows on the test's display, as the X server has them.
class Display {
public:
    Display()
        : c_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return !xcb_connection_has_error(c_); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        std::free(r);
        return a;
    }

    std::vector<std::uint32_t> cardinals(xcb_window_t w, const char* property,
                                         xcb_atom_t type) const {
        std::vector<std::uint32_t> values;
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(property), type, 0, 64), nullptr);
        if (r && r->format == 32) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return values;
    }

    std::optional<std::uint32_t> pid(xcb_window_t w) const {
        const std::vector<std::uint32_t> v = cardinals(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        return v.size() == 1 ? std::optional(v[0]) : std::nullopt;
    }

    xcb_window_t parent(xcb_window_t w) const {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        const xcb_window_t p = tree ? tree->parent : XCB_WINDOW_NONE;
        std::free(tree);
        return p;
    }

    std::vector<xcb_window_t> children(xcb_window_t w) const {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (tree) {
            const xcb_window_t* list = xcb_query_tree_children(tree);
            result.assign(list, list + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return result;
    }

    // Every window below `top`, depth first.
    std::vector<xcb_window_t> descendants(xcb_window_t top) const {
        std::vector<xcb_window_t> all;
        for (xcb_window_t child : children(top)) {
            all.push_back(child);
            for (xcb_window_t below : descendants(child)) {
                all.push_back(below);
            }
        }
        return all;
    }

    struct Attributes {
        bool viewable = false;
        bool overrideRedirect = false;
    };
    Attributes attributes(xcb_window_t w) const {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        Attributes result;
        if (a) {
            result = {a->map_state == XCB_MAP_STATE_VIEWABLE, a->override_redirect != 0};
        }
        std::free(a);
        return result;
    }

    // Where the window is on screen.
    QRect geometry(xcb_window_t w) const {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, root(), 0, 0), nullptr);
        QRect result;
        if (g && t) {
            result = QRect(t->dst_x, t->dst_y, g->width, g->height);
        }
        std::free(g);
        std::free(t);
        return result;
    }

    // Whether the window shows mostly the listening icon's green: its pixels are on average much
    // greener than they are red (the paused icon is grey, the trays' backgrounds are neutral).
    bool showsGreen(xcb_window_t w) const {
        const QRect g = geometry(w);
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0,
                                              static_cast<std::uint16_t>(g.width()),
                                              static_cast<std::uint16_t>(g.height()), ~0u),
                                nullptr);
        if (!image) {
            return false;
        }
        // 24- and 32-bit visuals store a pixel in four bytes: blue, green, red, unused.
        const std::uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        long greenOverRed = 0;
        for (int i = 0; i + 3 < length; i += 4) {
            greenOverRed += data[i + 1] - data[i + 2];
        }
        std::free(image);
        return length >= 4 && greenOverRed / (length / 4) > greenMargin;
    }

    static constexpr int greenMargin = 25; // of 255, averaged over the pixels

    xcb_window_t selectionOwner(const char* selection) const {
        xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(
            c_, xcb_get_selection_owner(c_, atom(selection)), nullptr);
        const xcb_window_t owner = r ? r->owner : XCB_WINDOW_NONE;
        std::free(r);
        return owner;
    }

private:
    xcb_connection_t* c_;
};

struct DockedIcon {
    xcb_window_t window;
    QRect geometry;
};

// The tray icon of process `pid` docked in the tray of process `trayPid`: a viewable window of the
// first whose ancestors include a window of the second.
std::optional<DockedIcon> dockedIcon(const Display& x, qint64 pid, qint64 trayPid) {
    for (xcb_window_t w : x.descendants(x.root())) {
        if (x.pid(w) != std::optional(static_cast<std::uint32_t>(pid)) ||
            !x.attributes(w).viewable) {
            continue;
        }
        for (xcb_window_t up = x.parent(w); up != XCB_WINDOW_NONE && up != x.root();
             up = x.parent(up)) {
            if (x.pid(up) == std::optional(static_cast<std::uint32_t>(trayPid))) {
                return DockedIcon{w, x.geometry(w)};
            }
        }
    }
    return std::nullopt;
}

// The panel (or a menu) of process `pid` on screen: a viewable override-redirect top-level window
// of its own that is not a tooltip (the status overlay is one).
std::optional<QRect> shownPopup(const Display& x, qint64 pid) {
    const xcb_atom_t tooltip = x.atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
    for (xcb_window_t w : x.children(x.root())) {
        const Display::Attributes a = x.attributes(w);
        if (!a.viewable || !a.overrideRedirect ||
            x.pid(w) != std::optional(static_cast<std::uint32_t>(pid))) {
            continue;
        }
        const std::vector<std::uint32_t> types =
            x.cardinals(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), tooltip) == types.end()) {
            return x.geometry(w);
        }
    }
    return std::nullopt;
}

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Kestrola opens its panel once by itself at the first start; a click elsewhere closes it, so the
// click of a test is the one that opens it. Waits out the moment in which a click on the icon
// counts as the one that closed the panel.
bool closePanelIfShown(const Display& x, qint64 pid) {
    const std::optional<QRect> panel = shownPopup(x, pid);
    if (!panel) {
        return true;
    }
    // A point of the desktop at mid height, on the side the panel is not.
    const QPoint elsewhere = panel->left() > 100 ? QPoint(5, 400) : QPoint(1275, 400);
    if (!xdotool({QStringLiteral("mousemove"), QString::number(elsewhere.x()),
                  QString::number(elsewhere.y()), QStringLiteral("click"), QStringLiteral("1")})) {
        return false;
    }
    const bool closed = waitFor([&] { return !shownPopup(x, pid); });
    QTest::qWait(500);
    return closed;
}

// --- XEmbed trays --------------------------------------------------------------------------------

struct XEmbedTray {
    const char* program;
    std::vector<const char*> arguments;
};

void PrintTo(const XEmbedTray& tray, std::ostream* out) {
    *out << tray.program;
}

class XEmbedTrayTest : public ::testing::TestWithParam<XEmbedTray> {};

// Presses the panel's focused button, the listening switch.
bool pressListen() {
    return xdotool({QStringLiteral("key"), QStringLiteral("space")});
}

TEST_P(XEmbedTrayTest, TheIconIsDockedFollowsListeningAndAClickOnItOpensThePanel) {
    Home home;
    Display x;
    ASSERT_TRUE(x.ok());
    SoundServer sound;
    ASSERT_EQ(sound.start(), QString());
    Program tray;
    QStringList trayArguments;
    for (const char* a : GetParam().arguments) {
        trayArguments << QString::fromUtf8(a);
    }
    ASSERT_TRUE(
        tray.start(QString::fromUtf8(GetParam().program), trayArguments, home.environment(false)));
    ASSERT_TRUE(waitFor([&] { return x.selectionOwner("_NET_SYSTEM_TRAY_S0") != 0; }))
        << GetParam().program << " did not take the tray selection";

    Program kestrola;
    ASSERT_TRUE(kestrola.start(QStringLiteral(KESTROLA_BINARY), {}, home.environment(false)));
    std::optional<DockedIcon> icon;
    ASSERT_TRUE(waitFor([&] {
        return (icon = dockedIcon(x, kestrola.pid(), tray.pid())) && !icon->geometry.isEmpty();
    })) << "no Kestrola icon docked in "
        << GetParam().program;
    // The tray may still move the icon into its place, or dock it again in another window, which
    // its geometry alone does not show.
    QTest::qWait(300);
    ASSERT_TRUE(closePanelIfShown(x, kestrola.pid()));
    icon = dockedIcon(x, kestrola.pid(), tray.pid());
    ASSERT_TRUE(icon);
    EXPECT_FALSE(x.showsGreen(icon->window)) << "the icon shows listening before it listens";

    const QPoint centre = icon->geometry.center();
    const auto click = [&] {
        return xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                        QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    ASSERT_TRUE(click());
    std::optional<QRect> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = shownPopup(x, kestrola.pid())).has_value(); }))
        << "a click on the icon in " << GetParam().program << " opened nothing";
    EXPECT_FALSE(panel->intersects(icon->geometry)) << "the panel covers the icon it hangs from";

    // The icon follows listening, both ways.
    ASSERT_TRUE(pressListen());
    EXPECT_TRUE(waitFor([&] { return x.showsGreen(icon->window); }))
        << "the icon did not turn to listening";
    // The panel gives the switch the focus each time it opens.
    ASSERT_TRUE(closePanelIfShown(x, kestrola.pid()));
    ASSERT_TRUE(click());
    ASSERT_TRUE(waitFor([&] { return shownPopup(x, kestrola.pid()).has_value(); }));
    ASSERT_TRUE(pressListen());
    EXPECT_TRUE(waitFor([&] { return !x.showsGreen(icon->window); }))
        << "the icon did not turn back to paused";
}

INSTANTIATE_TEST_SUITE_P(Trays, XEmbedTrayTest,
                         ::testing::Values(XEmbedTray{"tint2", {}},
                                           XEmbedTray{"trayer",
                                                      {"--edge", "bottom", "--align", "right",
                                                       "--widthtype", "request"}}),
                         [](const ::testing::TestParamInfo<XEmbedTray>& info) {
                             return std::string(info.param.program);
                         });

// --- a StatusNotifierItem host
// ---------------------------------------------------------------------

// One property of an object on the bus, read when asked (a QDBusInterface made before its service
// appeared never learns its properties).
QVariant busProperty(const QString& service, const QString& path, const QString& interface,
                     const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QVariant watcherProperty(const QString& name) {
    return busProperty(QStringLiteral("org.kde.StatusNotifierWatcher"),
                       QStringLiteral("/StatusNotifierWatcher"),
                       QStringLiteral("org.kde.StatusNotifierWatcher"), name);
}

// Whether the largest image of the item's icon is mostly the listening icon's green (see
// Display::showsGreen); nothing when it offers no image. Images come as ARGB in network order.
std::optional<bool> itemShowsGreen(const QString& service, const QString& path) {
    const QDBusArgument icons =
        busProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                    QStringLiteral("IconPixmap"))
            .value<QDBusArgument>();
    if (icons.currentType() != QDBusArgument::ArrayType) {
        return std::nullopt;
    }
    QByteArray largest;
    icons.beginArray();
    while (!icons.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray argb;
        icons.beginStructure();
        icons >> width >> height >> argb;
        icons.endStructure();
        if (width > 0 && height > 0 && argb.size() == 4 * width * height &&
            argb.size() > largest.size()) {
            largest = argb;
        }
    }
    icons.endArray();
    if (largest.isEmpty()) {
        return std::nullopt;
    }
    long greenOverRed = 0;
    long opaque = 0;
    for (qsizetype i = 0; i + 3 < largest.size(); i += 4) {
        if (static_cast<std::uint8_t>(largest[i]) > 128) {
            greenOverRed += static_cast<std::uint8_t>(largest[i + 2]) -
                            static_cast<std::uint8_t>(largest[i + 1]);
            ++opaque;
        }
    }
    return opaque > 0 && greenOverRed / opaque > Display::greenMargin;
}

// The labels of the visible entries of the menu an item exports at `path` (com.canonical.dbusmenu),
// top to bottom, separators left out.
QStringList menuLabels(const QString& service, const QString& path) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    get << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        return {};
    }
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    QStringList labels;
    int id = 0;
    QVariantMap properties;
    root.beginStructure();
    root >> id >> properties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        entry.beginStructure();
        entry >> childId >> childProperties;
        entry.endStructure();
        if (childProperties.value(QStringLiteral("type")).toString() !=
                QLatin1String("separator") &&
            childProperties.value(QStringLiteral("visible"), true).toBool()) {
            labels << childProperties.value(QStringLiteral("label")).toString();
        }
    }
    root.endArray();
    root.endStructure();
    return labels;
}

// A panel with nothing but its tray, which is both an XEmbed tray and a StatusNotifierItem host.
void writePanelConfiguration(const QString& configHome) {
    const QString folder = configHome + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/xfce4-panel.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
}

TEST(StatusNotifierHostTest, TheItemIsRegisteredFollowsListeningAndOpensThePanelAtThePointer) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "run under dbus-run-session";
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    SoundServer sound;
    ASSERT_EQ(sound.start(), QString());
    Home home;
    writePanelConfiguration(home.config());
    if (HasFatalFailure()) {
        return;
    }
    // The panel's settings service is started by the bus, with the bus's environment: point it at
    // this test's configuration.
    QDBusInterface daemon(QStringLiteral("org.freedesktop.DBus"),
                          QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus"), bus);
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> activation{{QStringLiteral("HOME"), home.dir.path()},
                                      {QStringLiteral("XDG_CONFIG_HOME"), home.config()}};
    ASSERT_TRUE(
        daemon.call(QStringLiteral("UpdateActivationEnvironment"), QVariant::fromValue(activation))
            .errorMessage()
            .isEmpty());

    Display x;
    ASSERT_TRUE(x.ok());
    Program panelProgram;
    ASSERT_TRUE(panelProgram.start(QStringLiteral("xfce4-panel"), {}, home.environment(true)));
    ASSERT_TRUE(waitFor(
        [&] {
            return bus.interface()->isServiceRegistered(
                       QStringLiteral("org.kde.StatusNotifierWatcher")) &&
                   watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).toBool();
        },
        20000))
        << "xfce4-panel registered no StatusNotifierItem host";

    Program kestrola;
    ASSERT_TRUE(kestrola.start(QStringLiteral(KESTROLA_BINARY), {}, home.environment(true)));
    // The watcher lists items as "service/path" (or just the service, for the default path).
    QString service;
    QString path = QStringLiteral("/StatusNotifierItem");
    ASSERT_TRUE(waitFor([&] {
        for (const QString& item :
             watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList()) {
            const qsizetype slash = item.indexOf(QLatin1Char('/'));
            const QString name = slash < 0 ? item : item.left(slash);
            const QDBusReply<uint> owner = bus.interface()->servicePid(name);
            if (owner.isValid() && owner.value() == kestrola.pid()) {
                service = name;
                if (slash >= 0) {
                    path = item.mid(slash);
                }
                return true;
            }
        }
        return false;
    })) << "Kestrola registered no item with the watcher";

    QDBusInterface item(service, path, QStringLiteral("org.kde.StatusNotifierItem"), bus);
    ASSERT_TRUE(item.isValid()) << item.lastError().message().toStdString();
    // The item has an icon to show and a title.
    std::optional<bool> green = itemShowsGreen(service, path);
    ASSERT_TRUE(green) << "the item offers no icon image";
    EXPECT_FALSE(*green) << "the icon shows listening before it listens";
    EXPECT_EQ(busProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                          QStringLiteral("Title"))
                  .toString(),
              QStringLiteral("Kestrola"));
    ASSERT_TRUE(closePanelIfShown(x, kestrola.pid()));

    // The host gives no icon geometry, so the panel opens at the pointer: high enough on the
    // 800 px screen for the whole panel to fit below it.
    const QPoint pointer(640, 200);
    ASSERT_TRUE(xdotool(
        {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}));
    const auto activate = [&] {
        const QDBusMessage activated =
            item.call(QStringLiteral("Activate"), pointer.x(), pointer.y());
        EXPECT_NE(activated.type(), QDBusMessage::ErrorMessage)
            << activated.errorMessage().toStdString();
        return activated.type() != QDBusMessage::ErrorMessage;
    };
    ASSERT_TRUE(activate());
    std::optional<QRect> panel;
    ASSERT_TRUE(waitFor([&] { return (panel = shownPopup(x, kestrola.pid())).has_value(); }))
        << "activating the item opened nothing";
    EXPECT_LE(std::abs(panel->center().x() - pointer.x()), 1) << "not centred on the pointer";
    EXPECT_GT(panel->top(), pointer.y()) << "not below the pointer";
    EXPECT_LE(panel->top(), pointer.y() + 10) << "not next to the pointer";

    // The icon follows listening, both ways.
    ASSERT_TRUE(pressListen());
    EXPECT_TRUE(waitFor([&] { return itemShowsGreen(service, path) == std::optional(true); }))
        << "the icon did not turn to listening";
    ASSERT_TRUE(closePanelIfShown(x, kestrola.pid()));
    ASSERT_TRUE(xdotool(
        {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())}));
    ASSERT_TRUE(activate());
    ASSERT_TRUE(waitFor([&] { return shownPopup(x, kestrola.pid()).has_value(); }));
    ASSERT_TRUE(pressListen());
    EXPECT_TRUE(waitFor([&] { return itemShowsGreen(service, path) == std::optional(false); }))
        << "the icon did not turn back to paused";

    // The item exports its menu for the host to show on a right click.
    const QString menu = busProperty(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                     QStringLiteral("Menu"))
                             .value<QDBusObjectPath>()
                             .path();
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_NE(menu, QStringLiteral("/")) << "the item offers no menu";
    EXPECT_EQ(menuLabels(service, menu),
              (QStringList{QStringLiteral("Start listening"), QStringLiteral("Open panel"),
                           QStringLiteral("Teach Kestrola your snap"), QStringLiteral("Set up…"),
                           QStringLiteral("About Kestrola"), QStringLiteral("Quit")}));

    // A right click leaves the panel alone, so the next activation opens it.
    ASSERT_TRUE(closePanelIfShown(x, kestrola.pid()));
    const QDBusMessage context = item.call(QStringLiteral("ContextMenu"), pointer.x(), pointer.y());
    EXPECT_NE(context.type(), QDBusMessage::ErrorMessage) << context.errorMessage().toStdString();
    // A fixed wait: the panel must not open meanwhile.
    QTest::qWait(500);
    EXPECT_FALSE(shownPopup(x, kestrola.pid())) << "a right click opened the panel";
    ASSERT_TRUE(activate());
    EXPECT_TRUE(waitFor([&] { return shownPopup(x, kestrola.pid()).has_value(); }))
        << "after a right click, activating the item opened nothing";
}

} // namespace
} // namespace kestrola::test
