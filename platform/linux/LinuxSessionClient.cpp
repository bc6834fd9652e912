#include "LinuxSessionClient.h"

#include "LinuxSessionWatcher.h"
#include "ProcessLifetime.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>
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
    // Never destroyed: the dongle detector may still ask it while the process exits.
    static ProcessLifetime<LinuxSessionClient> sClient([] { return LinuxSessionClient(); });
    // Qt's D-Bus connection manager and its table of D-Bus types are global objects that the
    // exit destroys, in the reverse order of creation, while a thread of ours may still use
    // them. Making them exist first (a connection looked up by a name never used makes the
    // manager, and connects nowhere; asking for a type's signature fills the table) and then
    // registering the stop makes the exit end the client's thread before they go.
    static const bool sStopsAtExit = [] {
        QDBusConnection(QStringLiteral("dravenloop-no-connection"));
        QDBusMetaType::typeToSignature(qMetaTypeId<QDBusVariant>());
        return std::atexit([] { mpShared().mpStop(); }) == 0;
    }();
    Q_UNUSED(sStopsAtExit);
    return *sClient;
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
