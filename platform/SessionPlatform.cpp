#include "SessionPlatform.h"

#include "LinuxSessionPlatform.h"

SessionPlatform::~SessionPlatform() = default;

template <>
SessionPlatform &PlatformSeam<SessionPlatform>::mpSystem()
{
    static LinuxSessionPlatform platform;
    return platform;
}
