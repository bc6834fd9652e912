/*
 * Gives session state from a LinuxSessionWatcher that runs on a thread of its own, started by the
 * first mpGetState. The watcher reports each state through mpPublish. Under mMutex, mpGetState
 * waits on mPublished until a first state exists or kFirstStateWaitMs passes. The destructor ends
 * the thread's event loop and waits for the thread.
 */
#include "LinuxSessionClient.h"

#include "LinuxSessionWatcher.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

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
        // The watcher is made on this thread, so its objects belong to this thread's event loop.
        // It is destroyed here after exec returns.
        LinuxSessionWatcher watcher(mClient, mUseEnvironment, mSystemBusAddress, mSessionBusAddress);
        watcher.mpStart();
        // Runs the event loop until the client's destructor calls quit.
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
    // mThread exists only once a state was asked for. The wait lets the watcher, which refers to
    // this client, be destroyed before the client is.
    if (mThread) {
        mThread->quit();
        mThread->wait();
    }
}

LinuxSessionClient &LinuxSessionClient::mpShared()
{
    // A function-local static: made on first use, with its initialization done once even across
    // threads.
    static LinuxSessionClient client;
    return client;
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
    // The first question starts the thread, while mMutex is held, so it starts only once.
    if (!mStarted) {
        mStarted = true;
        mpStart();
    }
    const QDeadlineTimer deadline(kFirstStateWaitMs);
    // The loop guards against spurious wakeups. Once a state is published, mHaveState stays true
    // and later calls return at once.
    while (!mHaveState) {
        // On timeout, mState is returned as it stands, before any state is published.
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
    // Wakes every caller waiting for the first state.
    mPublished.wakeAll();
}
