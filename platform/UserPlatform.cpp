#include "UserPlatform.h"

#include "LinuxUserPlatform.h"

UserPlatform::~UserPlatform() = default;

template <>
UserPlatform &PlatformSeam<UserPlatform>::mpSystem()
{
    static LinuxUserPlatform platform;
    return platform;
}
