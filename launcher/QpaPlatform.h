#pragma once

#include <QByteArray>

// The Qt platforms the launcher tries, in order, when the user chose none (QT_QPA_PLATFORM
// unset or empty): "xcb" when DISPLAY is set, "wayland" when WAYLAND_DISPLAY is set, and
// always "offscreen" last, so that a display that is gone (a stale DISPLAY, a Wayland socket
// without a compositor, a missing Wayland plugin) never keeps the application object from
// coming up: Qt takes the first platform that works. Empty when the user chose a platform.
QByteArray gpQpaPlatformList();

// What gpChooseQpaPlatform did to QT_QPA_PLATFORM, so that it can be put back.
struct QpaPlatformChoice
{
    bool mChosen = false;   // it set the variable
    bool mWasEmpty = false; // which the user had set, but empty
};

// Sets QT_QPA_PLATFORM to gpQpaPlatformList unless the user chose a platform. Call it before
// the application object exists.
QpaPlatformChoice gpChooseQpaPlatform();

// Puts back what gpChooseQpaPlatform changed, once the application object has chosen its
// platform, so that the client and every other child starts with the user's environment:
// QT_QPA_PLATFORM unset, or set and empty, as it was.
void gpForgetChosenQpaPlatform(const QpaPlatformChoice &acChoice);
