#pragma once

#include "platform/Appearance.h"

#include <utility>

namespace kestrola::platform {

// A desktop whose colour scheme the test sets.
class FakeAppearance : public Appearance {
public:
    std::optional<ColourScheme> colourScheme() const override { return scheme_; }
    void watchColourScheme(std::function<void(ColourScheme)> changed) override {
        changed_ = std::move(changed);
    }

    // What the desktop now prefers, told to the handler as a desktop would.
    void set(ColourScheme scheme) {
        scheme_ = scheme;
        if (changed_) {
            changed_(scheme);
        }
    }

private:
    std::optional<ColourScheme> scheme_;
    std::function<void(ColourScheme)> changed_;
};

} // namespace kestrola::platform
