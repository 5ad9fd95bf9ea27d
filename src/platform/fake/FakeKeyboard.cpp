/*
 * Hands out event sources that build key events, and records the events posted. A source holds
 * only a reference to its keyboard, so sources share the keyboard's counters and must not outlive
 * it.
 */
#include "platform/fake/FakeKeyboard.h"

namespace kestrola::platform {

namespace {

class FakeSource : public KeyEventSource {
public:
    explicit FakeSource(FakeKeyboard& keyboard)
        : keyboard_(keyboard) {}

    std::optional<KeyEvent> createEvent(std::uint16_t key, bool down) override {
        // The limit covers the events of all sources together: with eventLimit 2, two events are
        // made and the next call fails. A missing key fails without using up the count.
        if (keyboard_.missingKeys.contains(key) ||
            (keyboard_.eventLimit && keyboard_.eventsCreated >= *keyboard_.eventLimit)) {
            return std::nullopt;
        }
        ++keyboard_.eventsCreated;
        KeyEvent event;
        event.key = key;
        event.down = down;
        event.type = down ? KeyEventType::keyDown : KeyEventType::keyUp;
        event.nativeKey = key;
        return event;
    }

private:
    FakeKeyboard& keyboard_;
};

} // namespace

std::unique_ptr<KeyEventSource> FakeKeyboard::createSource() {
    // `available` is checked only here; a source already made keeps working.
    if (!available) {
        return nullptr;
    }
    ++sourcesCreated;
    return std::make_unique<FakeSource>(*this);
}

bool FakeKeyboard::keyIsDown(std::uint16_t key) {
    return held.contains(key);
}

void FakeKeyboard::post(const KeyEvent& event) {
    deliveries.push_back({event, std::nullopt});
}

void FakeKeyboard::postToProcess(const KeyEvent& event, std::int32_t pid) {
    deliveries.push_back({event, pid});
}

} // namespace kestrola::platform
