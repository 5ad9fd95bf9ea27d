#include "cli/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrola::cli {

// Each command lives in its own file; its run function is declared here.
// (Add new commands to the table below, keeping it in the order `--help` shows them.)
int runDetect(int argc, char** argv);
int runListen(int argc, char** argv);
int runApps(int argc, char** argv);
int runSend(int argc, char** argv);
int runParse(int argc, char** argv);
int runPresent(int argc, char** argv);
int runClose(int argc, char** argv);
int runTray(int argc, char** argv);

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"", "  start Kestrola in the system tray", runTray},
        {"listen",
         "listen [--threshold T] [--scores]   print snap gestures heard by the microphone",
         runListen},
        {"detect",
         "detect [--threshold T] [--scores] FILE   print the snap gestures in a recording",
         runDetect},
        {"apps", "apps   list the installed applications, one JSON object per line", runApps},
        {"send",
         "send LABEL | --key N [--flags F] [--pid P]   send a hotkey to the application in front",
         runSend},
        {"parse", "parse PHRASE [--no-short-names]   how a voice command reads, as JSON", runParse},
        {"present", "present ID [--maximize]   bring an application to the front", runPresent},
        {"close", "close ID   ask an application's main window to close", runClose},
    };
    return table;
}

int usageError(const QString& message) {
    std::fprintf(stderr, "kestrola: %s\n", message.toLocal8Bit().constData());
    return 2;
}

static void printHelp(FILE* out) {
    std::fprintf(out, "usage: kestrola [COMMAND [ARGS]]\n\n");
    std::fprintf(out, "With no command, Kestrola starts in the system tray.\n\n");
    for (const Command& c : commands()) {
        std::fprintf(out, "  kestrola %s\n", c.usage);
    }
}

// Output that could not be written (a full disk, a file system gone read-only) is a failure,
// whatever the command itself answered.
static int checkedOutput(int code) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return code;
    }
    const int error = errno;
    std::fprintf(stderr, "kestrola: cannot write the output%s%s\n", error ? ": " : "",
                 error ? std::strerror(error) : "");
    return code == 0 ? 1 : code;
}

static int run(int argc, char** argv) {
    if (argc < 2) {
        for (const Command& c : commands()) {
            if (std::strcmp(c.name, "") == 0) {
                return c.run(argc - 1, argv + 1);
            }
        }
        printHelp(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
        printHelp(stdout);
        return 0;
    }
    for (const Command& c : commands()) {
        if (c.name[0] != '\0' && std::strcmp(c.name, name) == 0) {
            return c.run(argc - 2, argv + 2);
        }
    }
    return usageError(QStringLiteral("unknown command '%1' (see kestrola --help)")
                          .arg(QString::fromLocal8Bit(name)));
}

int main(int argc, char** argv) {
    return checkedOutput(run(argc, argv));
}

} // namespace kestrola::cli
