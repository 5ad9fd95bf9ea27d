#pragma once

#include <functional>
#include <optional>

namespace kestrola::platform {

// The desktop's light or dark preference.
enum class ColourScheme {
    noPreference, // the desktop leaves it to each application
    dark,
    light,
};

// What the desktop says about how applications should look. Everything runs on the main thread.
class Appearance {
public:
    virtual ~Appearance() = default;

    // The desktop's colour scheme as last heard; nothing while the desktop has not answered, or
    // when it has no way to say.
    virtual std::optional<ColourScheme> colourScheme() const = 0;

    // Calls `changed` with the colour scheme each time it is first heard or changes, until this
    // object is gone. One handler at a time: a later call replaces it.
    virtual void watchColourScheme(std::function<void(ColourScheme)> changed) = 0;
};

} // namespace kestrola::platform
