#include "cli/Commands.h"

int main(int argc, char** argv) {
    return kestrola::cli::main(argc, argv);
}
