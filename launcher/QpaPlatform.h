#pragma once

// On a machine without a display (neither DISPLAY nor WAYLAND_DISPLAY set) and without a Qt
// platform chosen by the user (QT_QPA_PLATFORM), chooses the offscreen platform, so that the
// application object can be created. Call it before the application object exists.
void gpChooseQpaPlatform();
