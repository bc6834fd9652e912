#include "SessionPlatform.h"

#include "LinuxSessionPlatform.h"

#include <atomic>

namespace {
std::atomic<SessionPlatform *> sgInstalledSessionPlatform{nullptr};
} // namespace

SessionPlatform::~SessionPlatform() = default;

SessionPlatform *SessionPlatform::mpGet()
{
    if (SessionPlatform *installed = sgInstalledSessionPlatform.load())
        return installed;
    static LinuxSessionPlatform linuxPlatform;
    return &linuxPlatform;
}

void SessionPlatform::mpSet(SessionPlatform *apPlatform)
{
    sgInstalledSessionPlatform.store(apPlatform);
}
