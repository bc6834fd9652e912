#pragma once

#include "SessionPlatform.h"

#include <QDBusConnection>
#include <QMutex>

// The session questions on Linux, over D-Bus:
// - the console session: the ActiveSession of logind's seat0 (org.freedesktop.login1, system
//   bus); kUnknownConsoleSession when it cannot be learned, so that a system without logind
//   never pauses detection for this reason;
// - the screen saver: GetActive of org.freedesktop.ScreenSaver, or of org.gnome.ScreenSaver
//   when the former does not answer (session bus); a failed query means not running.
// Each query waits at most kDBusTimeoutMs for its answer.
class LinuxSessionPlatform : public SessionPlatform
{
public:
    static constexpr int kDBusTimeoutMs = 1000;
    static const QString kUnknownConsoleSession;

    // The buses of the environment (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS).
    LinuxSessionPlatform();
    // Explicit bus addresses, as dbus-daemon prints them.
    LinuxSessionPlatform(const QString &acSystemBusAddress, const QString &acSessionBusAddress);
    ~LinuxSessionPlatform() override;

    QString mpGetActiveConsoleSessionId() override;
    bool mpIsScreenSaverRunning() override;

private:
    QDBusConnection mpConnection(bool aSystemBus);
    bool mpScreenSaverActive(const QString &acService, const QString &acPath, bool &aActive);

    QMutex mMutex;
    const bool mUseEnvironment;
    const QString mSystemBusAddress;
    const QString mSessionBusAddress;
    const QString mSystemConnectionName;
    const QString mSessionConnectionName;
};
