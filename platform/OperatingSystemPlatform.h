#pragma once

#include "PlatformSeam.h"

#include <QString>

// The operating system's name, for the launcher's start-up banner.
class OperatingSystemPlatform : public PlatformSeam<OperatingSystemPlatform>
{
public:
    virtual ~OperatingSystemPlatform();

    // The operating system's name and version.
    virtual QString mpGetOperatingSystemName() = 0;
};

// The system's own implementation: LinuxOperatingSystemPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
OperatingSystemPlatform &PlatformSeam<OperatingSystemPlatform>::mpSystem();
