#pragma once

#include "PlatformSeam.h"

#include <QString>

// What the dongle detector asks of the user's session: which console session is active,
// and whether the screen saver runs.
class SessionPlatform : public PlatformSeam<SessionPlatform>
{
public:
    virtual ~SessionPlatform();

    // The identifier of the session attached to the console (the physical seat).
    virtual QString mpGetActiveConsoleSessionId() = 0;
    // True while the screen saver runs; false when that cannot be learned.
    virtual bool mpIsScreenSaverRunning() = 0;
};

// The system's own implementation: LinuxSessionPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
SessionPlatform &PlatformSeam<SessionPlatform>::mpSystem();
