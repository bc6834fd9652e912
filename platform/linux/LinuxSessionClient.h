#pragma once

#include "LinuxBackend.h"

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>
#include <optional>

class QThread;

// The process's one client of logind (system bus) and of the screen saver (session bus). It
// runs in a thread of its own: it queries the services once, then follows their change
// signals (PropertiesChanged of seat0 and of this process's own session, ActiveChanged of the
// screen savers, a new owner of a service's name) and queries again now and then
// (kRequeryMs). Without a bus it tries to connect again with a back-off (kFirstRetryMs,
// doubled up to kLastRetryMs), never for every question. Questions are answered from the last
// known state, from any thread, without a call; the first question waits for the first
// queries.
class LinuxSessionClient
{
public:
    static constexpr int kCallTimeoutMs = 1000;
    static constexpr int kRequeryMs = 30000;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 60000;

    struct State
    {
        // The session id of seat0's ActiveSession; empty when there is none in front; no
        // value when logind cannot be asked.
        std::optional<QString> mConsoleSession;
        // GetActive of org.freedesktop.ScreenSaver, else of org.gnome.ScreenSaver; false when
        // neither answers.
        bool mScreenSaverActive = false;
        // LockedHint and Active of this process's login session; no value when unknown.
        std::optional<bool> mSessionLocked;
        std::optional<bool> mSessionActive;
    };

    // The buses of the environment (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS); explicit
    // addresses, as dbus-daemon prints them, when given.
    LinuxSessionClient();
    LinuxSessionClient(const QString &acSystemBusAddress, const QString &acSessionBusAddress);
    ~LinuxSessionClient();
    LinuxSessionClient(const LinuxSessionClient &) = delete;
    LinuxSessionClient &operator=(const LinuxSessionClient &) = delete;

    // The one for the whole process, on the environment's buses. Its thread stops at exit,
    // before Qt's D-Bus connections are torn down.
    static LinuxSessionClient &mpShared();

    State mpGetState();
    // How many times a connection to a bus was attempted (for tests).
    int mpGetConnectionAttempts();

    // Called by the client's thread.
    void mpPublish(const State &acState, int aConnectionAttempts);
    // Ends the client's thread for good; later questions get the last known state at once.
    void mpStop();

private:
    void mpStart();

    const bool mUseEnvironment;
    const QString mSystemBusAddress;
    const QString mSessionBusAddress;
    QMutex mMutex;
    QWaitCondition mPublished;
    bool mStarted = false;
    bool mStopped = false;
    bool mHaveState = false;
    State mState;
    int mConnectionAttempts = 0;
    std::unique_ptr<QThread> mThread;
};
