#pragma once

#include "LinuxBackend.h"

#include "LinuxSessionClient.h"
#include "SessionPlatform.h"

#include <memory>

// The session questions on Linux, answered from the process's logind and screen-saver client
// (LinuxSessionClient), without a call of their own:
// - the console session: the ActiveSession of logind's seat0 (org.freedesktop.login1, system
//   bus); kUnknownConsoleSession when it cannot be learned, so that a system without logind
//   never pauses detection for this reason;
// - the screen saver: GetActive of org.freedesktop.ScreenSaver, or of org.gnome.ScreenSaver
//   when the former does not answer (session bus); a failed query means not running.
class LinuxSessionPlatform : public SessionPlatform
{
public:
    static const QString kUnknownConsoleSession;

    // The process's client, on the buses of the environment.
    LinuxSessionPlatform();
    // A client of its own on explicit bus addresses, as dbus-daemon prints them.
    LinuxSessionPlatform(const QString &acSystemBusAddress, const QString &acSessionBusAddress);
    ~LinuxSessionPlatform() override;

    QString mpGetActiveConsoleSessionId() override;
    bool mpIsScreenSaverRunning() override;

    LinuxSessionClient &mpClient() { return mClient; }

private:
    std::unique_ptr<LinuxSessionClient> mOwnClient;
    LinuxSessionClient &mClient;
};
