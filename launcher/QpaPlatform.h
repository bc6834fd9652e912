#pragma once

#include "EnvironmentOverride.h"

#include <QByteArray>

// The Qt platforms the launcher tries, in order, when the user chose none (QT_QPA_PLATFORM
// unset or empty): "xcb" when DISPLAY is set, "wayland" when WAYLAND_DISPLAY is set, and
// always "offscreen" last, so that a display that is gone (a stale DISPLAY, a Wayland socket
// without a compositor, a missing Wayland plugin) never keeps the application object from
// coming up: Qt takes the first platform that works. Empty when the user chose a platform.
QByteArray gpQpaPlatformList();

// Sets QT_QPA_PLATFORM to gpQpaPlatformList unless the user chose a platform; the answer puts
// back what it changed. Call it before the application object exists, and restore once the
// object has chosen its platform, so that the client and every other child starts with the
// user's environment: QT_QPA_PLATFORM unset, or set and empty, as it was.
[[nodiscard]] EnvironmentOverride gpChooseQpaPlatform();
