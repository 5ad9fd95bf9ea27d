/*
 * Finds the user's shell by real user ID in the password database, without consulting the SHELL
 * variable.
 */
#include "platform/linux/LoginShell.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace kestrola {

QString loginShell() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_shell == nullptr) {
        return {};
    }
    return QFile::decodeName(entry->pw_shell);
}

} // namespace kestrola
