#pragma once

// Xlib defines macros (Status, Bool) that clash with Qt headers: include this after them.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace kestrola::test {

// The items of a window's property of 32-bit items (windows, atoms, numbers), at most `maxItems`;
// nothing when the window has no such property or, if `type` is named, one of another type.
inline std::optional<std::vector<long>> windowProperty(Display* dpy, Window window,
                                                       const char* name,
                                                       Atom type = AnyPropertyType,
                                                       long maxItems = 1) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, maxItems,
                                      False, type, &actualType, &format, &count, &after, &data);
    std::optional<std::vector<long>> items;
    // Xlib hands 32-bit items over as longs.
    if (rc == Success && actualType != None && format == 32 &&
        (type == AnyPropertyType || actualType == type)) {
        const auto* values = reinterpret_cast<const long*>(data);
        items.emplace(values, values + count);
    }
    if (data) {
        XFree(data);
    }
    return items;
}

} // namespace kestrola::test
