#include "settings/Assignment.h"

#include <QFileInfo>

namespace kestrola {

QString Assignment::displayName() const {
    if (!name.isEmpty()) {
        return name;
    }
    return QFileInfo(url.path()).completeBaseName();
}

} // namespace kestrola
