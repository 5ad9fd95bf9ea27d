/*
 * Defines the log categories; the QtWarningMsg threshold keeps qCInfo lines, such as those about
 * refused hotkeys, silent until a logging rule enables them.
 */
#include "logging/Logging.h"

namespace kestrola::logging {

Q_LOGGING_CATEGORY(audio, "kestrola.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(detect, "kestrola.detect", QtWarningMsg)
Q_LOGGING_CATEGORY(x11, "kestrola.x11", QtWarningMsg)
Q_LOGGING_CATEGORY(wayland, "kestrola.wayland", QtWarningMsg)
Q_LOGGING_CATEGORY(settings, "kestrola.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(actions, "kestrola.actions", QtWarningMsg)
Q_LOGGING_CATEGORY(desktop, "kestrola.desktop", QtWarningMsg)

} // namespace kestrola::logging
