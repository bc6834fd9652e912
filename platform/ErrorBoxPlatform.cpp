#include "ErrorBoxPlatform.h"

#include "LinuxErrorBoxPlatform.h"

ErrorBoxPlatform::~ErrorBoxPlatform() = default;

template <>
ErrorBoxPlatform &PlatformSeam<ErrorBoxPlatform>::mpSystem()
{
    static LinuxErrorBoxPlatform platform;
    return platform;
}
