#pragma once

#include "PlatformSeam.h"

#include <QString>

#include <optional>

// What the input-desktop check needs of the system: the name of the calling thread's desktop
// and the name of the desktop that currently receives keyboard and mouse input. Either may be
// unavailable (no value). Both operations answer for the calling thread and may be called
// from any thread.
class DesktopPlatform : public PlatformSeam<DesktopPlatform>
{
public:
    virtual ~DesktopPlatform() = default;

    virtual std::optional<QString> mpGetThreadDesktopName() = 0;
    virtual std::optional<QString> mpGetInputDesktopName() = 0;
};

// The system's own implementation: LinuxDesktopPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
DesktopPlatform &PlatformSeam<DesktopPlatform>::mpSystem();
