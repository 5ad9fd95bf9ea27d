#pragma once

#include <QString>

namespace kestrola {

// The login shell the password database names for the user running this process; empty when the
// database has no entry for them or the entry names none.
QString loginShell();

} // namespace kestrola
