#pragma once

#include <QString>

// What the dongle detector asks of the user's session: which console session is active,
// and whether the screen saver runs.
class SessionPlatform
{
public:
    virtual ~SessionPlatform();

    // The installed platform: the Linux one unless a test installed another.
    // mpSet(nullptr) goes back to the Linux one.
    static SessionPlatform *mpGet();
    static void mpSet(SessionPlatform *apPlatform);

    // The identifier of the session attached to the console (the physical seat).
    virtual QString mpGetActiveConsoleSessionId() = 0;
    // True while the screen saver runs; false when that cannot be learned.
    virtual bool mpIsScreenSaverRunning() = 0;
};
