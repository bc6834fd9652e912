/*
 * Supplies the system desktop platform: one LinuxDesktopPlatform, made on first use.
 */
#include "DesktopPlatform.h"

#include "LinuxDesktopPlatform.h"

template <>
DesktopPlatform &PlatformSeam<DesktopPlatform>::mpSystem()
{
    static LinuxDesktopPlatform platform;
    return platform;
}
