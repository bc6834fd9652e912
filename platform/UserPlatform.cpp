#include "UserPlatform.h"

#include "LinuxUserPlatform.h"

#include <atomic>

namespace {
std::atomic<UserPlatform *> sgInstalledUserPlatform{nullptr};
} // namespace

UserPlatform::~UserPlatform() = default;

UserPlatform *UserPlatform::mpGet()
{
    if (UserPlatform *installed = sgInstalledUserPlatform.load())
        return installed;
    static LinuxUserPlatform linuxPlatform;
    return &linuxPlatform;
}

void UserPlatform::mpSet(UserPlatform *apPlatform)
{
    sgInstalledUserPlatform.store(apPlatform);
}
