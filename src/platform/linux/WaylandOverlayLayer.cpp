/*
 * Puts an image on screen through a layer-shell surface. show() connects if needed, makes a new
 * surface, waits for the compositor to configure it and only then attaches the pixels; hide()
 * destroys the surface but keeps the connection for the next show. The listener callbacks only
 * record in State what the compositor said, and show() acts on it after the round trip that
 * dispatched them.
 */
#include "platform/linux/WaylandOverlayLayer.h"

#include "platform/linux/WaylandConnection.h"

#include "logging/Logging.h"

#include <wayland-client.h>
#include <wayland-wlr-layer-shell-unstable-v1.h>

#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace kestrola::platform {

using namespace std::chrono_literals;

namespace {

constexpr auto answerLimit = 1s;

} // namespace

struct WaylandOverlayLayer::State {
    std::unique_ptr<WaylandConnection> connection;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* shell = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    // The listener callbacks write these three during a round trip; they describe the current
    // surface only.
    std::uint32_t configureSerial = 0;
    bool configured = false;
    bool closed = false;

    ~State() { disconnect(); }

    // The layer role goes before the wl_surface it belongs to, and the buffer last, since
    // destroying a buffer still in use leaves the surface's contents undefined. `configured` must
    // be reset: left true, it would let show() acknowledge an old serial for a new surface.
    void destroySurface() {
        if (layer != nullptr) {
            zwlr_layer_surface_v1_destroy(layer);
        }
        if (surface != nullptr) {
            wl_surface_destroy(surface);
        }
        if (buffer != nullptr) {
            wl_buffer_destroy(buffer);
        }
        layer = nullptr;
        surface = nullptr;
        buffer = nullptr;
        configured = false;
        closed = false;
    }

    void disconnect() {
        destroySurface();
        if (shell != nullptr) {
            zwlr_layer_shell_v1_destroy(shell);
        }
        if (shm != nullptr) {
            wl_shm_destroy(shm);
        }
        if (compositor != nullptr) {
            wl_compositor_destroy(compositor);
        }
        shell = nullptr;
        shm = nullptr;
        compositor = nullptr;
        // The destroy requests above are only queued, so they are sent while the connection still
        // exists.
        if (connection) {
            connection->flush();
        }
        connection.reset();
    }

    bool ensure() {
        if (connection && !connection->lost()) {
            return true;
        }
        // A lost connection leaves its objects behind. They have to go before the connection does
        // and before their pointers are overwritten below.
        disconnect();
        connection = WaylandConnection::open(answerLimit);
        if (!connection || !connection->offers(zwlr_layer_shell_v1_interface.name)) {
            connection.reset();
            return false;
        }
        compositor = static_cast<wl_compositor*>(connection->bind(wl_compositor_interface, 4));
        shm = static_cast<wl_shm*>(connection->bind(wl_shm_interface, 1));
        // Version 3 and later can be destroyed; 1 and 2 cannot, which only matters at exit.
        shell =
            static_cast<zwlr_layer_shell_v1*>(connection->bind(zwlr_layer_shell_v1_interface, 3));
        return compositor != nullptr && shm != nullptr && shell != nullptr;
    }

    // A buffer holding the image, in the compositor's memory format for premultiplied ARGB.
    wl_buffer* bufferFor(const QImage& source) {
        const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // At 4 bytes a pixel and without padding, a 100 x 50 image has a stride of 400 and a size
        // of 20000 bytes.
        const int stride = static_cast<int>(image.bytesPerLine());
        const std::size_t size = static_cast<std::size_t>(stride) * image.height();
        const int fd = ::memfd_create("kestrola-overlay", MFD_CLOEXEC);
        // A new memory file is empty, and writing to a mapping past the end of its file raises
        // SIGBUS, so it gets its length first.
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return nullptr;
        }
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            ::close(fd);
            return nullptr;
        }
        std::memcpy(memory, image.constBits(), size);
        ::munmap(memory, size);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        wl_buffer* made = wl_shm_pool_create_buffer(pool, 0, image.width(), image.height(), stride,
                                                    WL_SHM_FORMAT_ARGB8888);
        // The buffer keeps the pool's memory alive and the compositor gets a descriptor of its
        // own, so the pool, the mapping and this descriptor are not needed any longer.
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return made;
    }
};

namespace {

// Keeps the latest serial for show() to acknowledge. The size the compositor proposes is ignored;
// the surface keeps the size of the image.
void onConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t,
                 std::uint32_t) {
    auto& state = *static_cast<WaylandOverlayLayer::State*>(data);
    state.configureSerial = serial;
    state.configured = true;
}

// Only noted here, so that show() destroys the surface after the dispatch and not in the middle of
// it.
void onClosed(void* data, zwlr_layer_surface_v1*) {
    static_cast<WaylandOverlayLayer::State*>(data)->closed = true;
}

const zwlr_layer_surface_v1_listener layerListener = {onConfigure, onClosed};

} // namespace

WaylandOverlayLayer::WaylandOverlayLayer()
    : state_(std::make_unique<State>()) {}

WaylandOverlayLayer::~WaylandOverlayLayer() = default;

// Uses a connection just for this question, closed on return, so a call can wait up to
// answerLimit.
bool WaylandOverlayLayer::offered() {
    const std::unique_ptr<WaylandConnection> connection = WaylandConnection::open(answerLimit);
    return connection && connection->offers(zwlr_layer_shell_v1_interface.name);
}

bool WaylandOverlayLayer::show(const QImage& image, int margin) {
    State& s = *state_;
    if (image.isNull() || !s.ensure()) {
        return false;
    }
    s.destroySurface();
    s.surface = wl_compositor_create_surface(s.compositor);
    s.layer = zwlr_layer_shell_v1_get_layer_surface(
        s.shell, s.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "kestrola-overlay");
    zwlr_layer_surface_v1_add_listener(s.layer, &layerListener, &s);
    zwlr_layer_surface_v1_set_size(s.layer, static_cast<std::uint32_t>(image.width()),
                                   static_cast<std::uint32_t>(image.height()));
    zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // The order is top, right, bottom, left: a margin of 16 leaves 16 to the right of the overlay
    // and 16 below it.
    zwlr_layer_surface_v1_set_margin(s.layer, 0, margin, margin, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        s.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    // Clicks go through to whatever lies beneath.
    wl_region* nothing = wl_compositor_create_region(s.compositor);
    wl_surface_set_input_region(s.surface, nothing);
    // The surface has copied the region, so it can go before the commit.
    wl_region_destroy(nothing);
    // This commit carries no buffer, because attaching one before the first configure is a
    // protocol error.
    wl_surface_commit(s.surface);
    // The compositor answers the first commit with the place it gives the surface.
    if (!s.connection->roundtrip(answerLimit) || !s.configured || s.closed) {
        qCInfo(logging::wayland) << "The compositor gave the overlay no place";
        s.destroySurface();
        return false;
    }
    // Has to come before the commit that brings the buffer.
    zwlr_layer_surface_v1_ack_configure(s.layer, s.configureSerial);
    s.buffer = s.bufferFor(image);
    if (s.buffer == nullptr) {
        s.destroySurface();
        return false;
    }
    wl_surface_attach(s.surface, s.buffer, 0, 0);
    wl_surface_damage(s.surface, 0, 0, image.width(), image.height());
    wl_surface_commit(s.surface);
    return s.connection->roundtrip(answerLimit);
}

void WaylandOverlayLayer::hide() {
    State& s = *state_;
    // Nothing can be sent on a lost connection; its objects stay until the next show() or the
    // destructor clears them.
    if (!s.connection || s.connection->lost()) {
        return;
    }
    s.destroySurface();
    s.connection->flush();
}

} // namespace kestrola::platform
