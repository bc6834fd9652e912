/*
 * Answers the session questions from the last state a LinuxSessionClient published, using either
 * the process's shared client or one it owns on given bus addresses.
 */
#include "LinuxSessionPlatform.h"

const QString LinuxSessionPlatform::kUnknownConsoleSession = QStringLiteral("console");

LinuxSessionPlatform::LinuxSessionPlatform() : mClient(LinuxSessionClient::mpShared())
{
}

LinuxSessionPlatform::LinuxSessionPlatform(const QString &acSystemBusAddress,
                                           const QString &acSessionBusAddress)
    : mOwnClient(std::make_unique<LinuxSessionClient>(acSystemBusAddress, acSessionBusAddress)),
      mClient(*mOwnClient)
{
}

LinuxSessionPlatform::~LinuxSessionPlatform() = default;

QString LinuxSessionPlatform::mpGetActiveConsoleSessionId()
{
    return mClient.mpGetState().mConsoleSession.value_or(kUnknownConsoleSession);
}

bool LinuxSessionPlatform::mpIsScreenSaverRunning()
{
    return mClient.mpGetState().mScreenSaverActive;
}
