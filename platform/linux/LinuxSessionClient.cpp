#include "LinuxSessionClient.h"

#include "LinuxSessionWatcher.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <cstdlib>

namespace {
// The client's thread: the watcher lives on its stack, so it is made and destroyed there.
class SessionClientThread : public QThread
{
public:
    SessionClientThread(LinuxSessionClient &aClient, bool aUseEnvironment,
                        const QString &acSystemBusAddress, const QString &acSessionBusAddress)
        : mClient(aClient),
          mUseEnvironment(aUseEnvironment),
          mSystemBusAddress(acSystemBusAddress),
          mSessionBusAddress(acSessionBusAddress)
    {
        setObjectName(QStringLiteral("LinuxSessionClient"));
    }

protected:
    void run() override
    {
        LinuxSessionWatcher watcher(mClient, mUseEnvironment, mSystemBusAddress, mSessionBusAddress);
        watcher.mpStart();
        exec();
    }

private:
    LinuxSessionClient &mClient;
    const bool mUseEnvironment;
    const QString mSystemBusAddress;
    const QString mSessionBusAddress;
};

// Longest wait of the first question: the connections and every first query timing out.
constexpr int kFirstStateWaitMs = 8 * LinuxSessionClient::kCallTimeoutMs;
} // namespace

LinuxSessionClient::LinuxSessionClient() : mUseEnvironment(true)
{
}

LinuxSessionClient::LinuxSessionClient(const QString &acSystemBusAddress,
                                       const QString &acSessionBusAddress)
    : mUseEnvironment(false),
      mSystemBusAddress(acSystemBusAddress),
      mSessionBusAddress(acSessionBusAddress)
{
}

LinuxSessionClient::~LinuxSessionClient()
{
    mpStop();
}

LinuxSessionClient &LinuxSessionClient::mpShared()
{
    static LinuxSessionClient client;
    // Qt's D-Bus connection manager is a global object that the exit destroys, in the reverse
    // order of creation, while a thread of ours may still use it. Making it exist first (a
    // connection looked up by a name never used makes it, and connects nowhere) and then
    // registering the stop makes the exit end the client's thread before the manager goes.
    static const bool sStopsAtExit = [] {
        QDBusConnection(QStringLiteral("dravenloop-no-connection"));
        return std::atexit([] { mpShared().mpStop(); }) == 0;
    }();
    Q_UNUSED(sStopsAtExit);
    return client;
}

void LinuxSessionClient::mpStop()
{
    QThread *thread = nullptr;
    {
        QMutexLocker locker(&mMutex);
        mStopped = true;
        thread = mThread.get();
        mPublished.wakeAll();
    }
    if (thread) {
        thread->quit();
        thread->wait();
    }
}

void LinuxSessionClient::mpStart()
{
    mThread = std::make_unique<SessionClientThread>(*this, mUseEnvironment, mSystemBusAddress,
                                                    mSessionBusAddress);
    mThread->start();
}

LinuxSessionClient::State LinuxSessionClient::mpGetState()
{
    QMutexLocker locker(&mMutex);
    if (!mStarted && !mStopped) {
        mStarted = true;
        mpStart();
    }
    const QDeadlineTimer deadline(kFirstStateWaitMs);
    while (!mHaveState && !mStopped) {
        if (!mPublished.wait(&mMutex, deadline))
            break;
    }
    return mState;
}

int LinuxSessionClient::mpGetConnectionAttempts()
{
    QMutexLocker locker(&mMutex);
    return mConnectionAttempts;
}

void LinuxSessionClient::mpPublish(const State &acState, int aConnectionAttempts)
{
    QMutexLocker locker(&mMutex);
    mState = acState;
    mConnectionAttempts = aConnectionAttempts;
    mHaveState = true;
    mPublished.wakeAll();
}
