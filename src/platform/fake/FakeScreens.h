#pragma once

#include "platform/Screens.h"

namespace kestrola::platform {

// Screens for tests: whatever list the test sets, primary first.
class FakeScreens : public Screens {
public:
    std::vector<Screen> list;
    int queries = 0;

    std::vector<Screen> screens() override {
        ++queries;
        return list;
    }
};

} // namespace kestrola::platform
