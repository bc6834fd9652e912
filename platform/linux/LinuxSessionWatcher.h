/*
 * Declares the worker that does LinuxSessionClient's D-Bus work. One Bus record per connection
 * holds its connection name, address, subscription flag and reconnect back-off. mOwnSessionPath,
 * mState and mConnectionAttempts carry what mpRefresh and the slots share between calls. The
 * handlers are private slots so that the string-based QDBusConnection::connect matches can reach
 * them.
 */
#pragma once

#include "LinuxBackend.h"

#include "LinuxSessionClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

// The working part of LinuxSessionClient, living in the client's thread: connects, queries,
// follows the change signals and publishes each new state to the client.
class LinuxSessionWatcher : public QObject
{
    Q_OBJECT

public:
    LinuxSessionWatcher(LinuxSessionClient &aClient, bool aUseEnvironment,
                        const QString &acSystemBusAddress, const QString &acSessionBusAddress);
    ~LinuxSessionWatcher() override;

    // Connects and asks everything once; publishes the state.
    void mpStart();

private slots:
    void mpOnSeatChanged(const QDBusMessage &acMessage);
    void mpOnOwnSessionChanged(const QDBusMessage &acMessage);
    void mpOnScreenSaverChanged(const QDBusMessage &acMessage);
    void mpOnOwnerChanged(const QDBusMessage &acMessage);
    void mpOnDisconnected(const QDBusMessage &acMessage);
    void mpRefresh();

private:
    struct Bus
    {
        QString mName;
        QString mAddress;
        bool mSystem = false;
        bool mSubscribed = false;
        // Time on the gpNowMs clock before which no reconnect is tried; 0 lets the first attempt
        // happen at once.
        qint64 mNextAttemptMs = 0;
        // Doubled after each failed connect up to kLastRetryMs and reset to kFirstRetryMs on
        // success.
        int mBackOffMs = LinuxSessionClient::kFirstRetryMs;
    };

    bool mpEnsureConnected(Bus &aBus);
    void mpSubscribe(Bus &aBus, QDBusConnection &aConnection);
    void mpQuerySeat();
    void mpQueryOwnSession();
    void mpQueryScreenSaver();
    QDBusMessage mpCall(Bus &aBus, const QString &acService, const QString &acPath,
                        const QString &acInterface, const QString &acMethod,
                        const QVariantList &acArguments);
    void mpPublish();

    LinuxSessionClient &mClient;
    const bool mUseEnvironment;
    Bus mSystem;
    Bus mSession;
    QString mOwnSessionPath;
    LinuxSessionClient::State mState;
    int mConnectionAttempts = 0;
    QTimer mRequery;
    QTimer mRetry;
};
