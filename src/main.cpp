#include "cli/Commands.h"

// Built twice: as `kestrola`, the lean program that runs the audio commands itself, and as the
// desktop program (KESTROLA_DESKTOP_MAIN) that it hands every other command to.
int main(int argc, char** argv) {
#ifdef KESTROLA_DESKTOP_MAIN
    return kestrola::cli::desktopMain(argc, argv);
#else
    return kestrola::cli::launch(argc, argv);
#endif
}
