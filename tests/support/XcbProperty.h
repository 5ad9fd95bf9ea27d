#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kestrola::test {

// An atom of the test's own X connection; XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The 32-bit items (windows, atoms, numbers) of a window's property, at most `maxItems`; empty
// when the window has none, or, if `type` is named, only one of another type.
inline std::vector<std::uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w,
                                                   xcb_atom_t property,
                                                   xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                                                   std::uint32_t maxItems = 1024) {
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxItems), nullptr);
    std::vector<std::uint32_t> values;
    if (r && r->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        values.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return values;
}

// The bytes of a window's 8-bit property (a text, or texts each ended by a zero byte), at most
// 4 × `maxWords`; empty when the window has none.
inline std::string byteProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY,
                                std::uint32_t maxWords = 1024) {
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, maxWords), nullptr);
    std::string value;
    if (r && r->format == 8) {
        value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<std::size_t>(xcb_get_property_value_length(r)));
    }
    std::free(r);
    return value;
}

} // namespace kestrola::test
