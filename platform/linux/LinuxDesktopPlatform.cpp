/*
 * Names desktops from the session client's state: the thread always gets "Default", and input gets
 * "Locked", "Inactive" or "Default".
 */
#include "LinuxDesktopPlatform.h"

#include "LinuxSessionClient.h"

namespace {
const QString kDefaultDesktop = QStringLiteral("Default");
} // namespace

// A null client uses the shared session client.
LinuxDesktopPlatform::LinuxDesktopPlatform(LinuxSessionClient *apClient)
    : mClient(apClient ? apClient : &LinuxSessionClient::mpShared())
{
}

std::optional<QString> LinuxDesktopPlatform::mpGetThreadDesktopName()
{
    return kDefaultDesktop;
}

std::optional<QString> LinuxDesktopPlatform::mpGetInputDesktopName()
{
    const LinuxSessionClient::State state = mClient->mpGetState();
    // Locked wins over inactive. An unknown lock state counts as unlocked and an unknown activity
    // as active, so a state with neither known gives "Default".
    if (state.mSessionLocked.value_or(false))
        return QStringLiteral("Locked");
    if (!state.mSessionActive.value_or(true))
        return QStringLiteral("Inactive");
    return kDefaultDesktop;
}
