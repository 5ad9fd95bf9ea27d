#pragma once

#include "platform/Keyboard.h"

#include <cstdint>
#include <set>
#include <vector>

namespace kestrola::platform {

// A scriptable keyboard for tests: it says which keys are held, which keys it cannot make, and
// whether it is reachable at all, and records every event it was asked to deliver, in order.
class FakeKeyboard : public Keyboard {
public:
    struct Delivery {
        KeyEvent event;
        std::optional<std::int32_t> pid; // set for delivery to one process
        friend bool operator==(const Delivery&, const Delivery&) = default;
    };

    bool available = true;               // false: createSource() gives null
    std::set<std::uint16_t> held;        // keys that keyIsDown reports as down
    std::set<std::uint16_t> missingKeys; // keys createEvent cannot make
    // How many events createEvent makes before it fails, for a failure in the middle of a
    // sequence; none: no limit.
    std::optional<int> eventLimit;

    std::vector<Delivery> deliveries;
    int sourcesCreated = 0;
    int eventsCreated = 0;

    std::unique_ptr<KeyEventSource> createSource() override;
    bool keyIsDown(std::uint16_t key) override;
    void post(const KeyEvent& event) override;
    void postToProcess(const KeyEvent& event, std::int32_t pid) override;
};

} // namespace kestrola::platform
