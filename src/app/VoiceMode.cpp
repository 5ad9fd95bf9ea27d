// Voice mode: a short spoken-command session over the listener's audio.

#include "app/Controller.h"

namespace kestrola {

void Controller::listenForApp() {
    // Voice mode comes with the speech session; until then the voice action does nothing.
}

} // namespace kestrola
