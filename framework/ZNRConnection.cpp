#include "ZNRConnection.h"

#include "TQLoggerModel.h"
#include "ZNRAbstractConnection.h"
#include "ZNRConnectionBandwidthTracker.h"

#include <QTimer>

#include <atomic>
#include <climits>

namespace {
// Keys of the bandwidth tracker: one number per connection, never handed out twice (an address
// would be, to the next connection created where this one was).
QString gpNextBandwidthKey()
{
    static std::atomic<quint64> sNext{1};
    return QString("%1").arg(sNext.fetch_add(1));
}
} // namespace

ZNRConnectionListener::~ZNRConnectionListener() = default;

// Tells whether the connection was deleted during a listener call: cheaper than a QPointer,
// which would take the object's shared reference count at every block. Calls may nest (a
// listener that runs an event loop); a deletion is passed on to every enclosing call.
class ZNRConnection::DeletionGuard
{
public:
    explicit DeletionGuard(ZNRConnection *apConnection)
        : mConnection(apConnection), mOuter(apConnection->mDeleted)
    {
        apConnection->mDeleted = &mDeletedFlag;
    }
    ~DeletionGuard()
    {
        if (!mDeletedFlag)
            mConnection->mDeleted = mOuter;
        else if (mOuter)
            *mOuter = true;
    }
    DeletionGuard(const DeletionGuard &) = delete;
    DeletionGuard &operator=(const DeletionGuard &) = delete;
    bool mpDeleted() const { return mDeletedFlag; }

private:
    ZNRConnection *mConnection;
    bool *mOuter;
    bool mDeletedFlag = false;
};

ZNRConnection::ZNRConnection(ZNRAbstractConnection *apDevice, ZNRConnectionListener *apListener,
                             bool aTyped, const QString &acConnectionName,
                             const ZNRConnectionSettings &acSettings, QObject *apParent)
    : QObject(apParent),
      mListener(apListener),
      mDevice(apDevice),
      mReader(aTyped, acConnectionName),
      mBandwidthKey(gpNextBandwidthKey()),
      mMeasurementIntervalMs(acSettings.mMeasurementIntervalMs),
      mMeasurementTimer(mMeasurementIntervalMs == 0
                            ? nullptr
                            : mpCreateTimer(int(qMin<quint32>(mMeasurementIntervalMs, INT_MAX)),
                                            &ZNRConnection::mpOnBandwidthMeasurementTimeout)),
      mKeepAliveTimer(mpCreateTimer(acSettings.mKeepAliveIntervalMs,
                                    &ZNRConnection::mpOnSendAliveMessageTimeout)),
      mAliveCheckTimer(mpCreateTimer(acSettings.mAliveCheckIntervalMs,
                                     &ZNRConnection::mpOnCheckAliveMessageTimeout))
{
    if (!mDevice)
        return;
    connect(mDevice, &ZNRAbstractConnection::sgConnected, this, &ZNRConnection::mpOnConnected);
    connect(mDevice, &ZNRAbstractConnection::sgDisconnected, this, &ZNRConnection::mpOnDisconnected);
    connect(mDevice, &ZNRAbstractConnection::sgError, this, &ZNRConnection::mpOnError);
    connect(mDevice, &ZNRIODevice::sgReadyRead, this, &ZNRConnection::mpOnReadyRead);
    if (mDevice->mpIsConnected())
        mpStartTimers();
    // Bytes may wait in the device already (behind a descriptor hand-shake, say); they are read
    // from the event loop, once the creator has finished setting up.
    QTimer::singleShot(0, this, &ZNRConnection::mpOnReadyRead);
}

ZNRConnection::~ZNRConnection()
{
    if (mDeleted)
        *mDeleted = true;
    ZNRConnectionBandwidthTracker::mpGetInstance()->mpRemoveBandwidthMeasurement(mBandwidthKey);
}

QTimer *ZNRConnection::mpCreateTimer(int aIntervalMs, void (ZNRConnection::*apSlot)())
{
    auto *timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(aIntervalMs);
    connect(timer, &QTimer::timeout, this, apSlot);
    return timer;
}

void ZNRConnection::mpStartTimers()
{
    mReader.mpRestartSilenceTimer();
    for (QTimer *timer : {mMeasurementTimer, mKeepAliveTimer, mAliveCheckTimer}) {
        if (timer)
            timer->start();
    }
}

void ZNRConnection::mpStopTimers()
{
    for (QTimer *timer : {mMeasurementTimer, mKeepAliveTimer, mAliveCheckTimer}) {
        if (timer)
            timer->stop();
    }
}

bool ZNRConnection::mpSendBlock(const QByteArray &acBlock, quint8 aBlockType)
{
    // The send buffer is kept from block to block: a fresh allocation for every large block
    // would cost more than the copy itself.
    // A large block written before may still be shared with the socket's write buffer: the next
    // one then goes into a fresh array rather than a copy of that one.
    if (!mSendBuffer.isDetached())
        mSendBuffer = QByteArray();
    if (!gpEncodeBlock(acBlock, mReader.mpIsTyped(), aBlockType, &mSendBuffer)) {
        gpLog(TQLogLevelError,
                        QString("[ZNRConnection::mpSendBlock] Block of %1 bytes is bigger than "
                                "allowed. Connection name: <<%2>>.")
                            .arg(acBlock.size())
                            .arg(mReader.mpGetConnectionName()));
        return false;
    }
    if (!mDevice)
        return false;
    const qint64 written = mDevice->mpWrite(mSendBuffer);
    if (written > 0)
        mSentByteCount += quint64(written);
    return written == mSendBuffer.size();
}

bool ZNRConnection::mpSendBlock(const QString &acBlock, quint8 aBlockType)
{
    return mpSendBlock(acBlock.toUtf8(), aBlockType);
}

void ZNRConnection::mpOnConnected()
{
    mpStartTimers();
    mListener->mpConnectionEstablished(this);
}

void ZNRConnection::mpOnDisconnected()
{
    mpStopTimers();
    mListener->mpConnectionClosed(this);
}

void ZNRConnection::mpOnError(QString aError)
{
    mListener->mpConnectionFailed(this, aError);
}

void ZNRConnection::mpOnReadyRead()
{
    if (!mDevice)
        return;
    // The device as the reader's byte source.
    class DeviceSource : public ZNRBlockSource
    {
    public:
        explicit DeviceSource(ZNRIODevice *apDevice) : mDevice(apDevice) {}
        qint64 mpBytesAvailable() override { return mDevice->mpBytesAvailable(); }
        qint64 mpRead(char *apData, qint64 aMaxSize) override { return mDevice->mpRead(apData, aMaxSize); }

    private:
        ZNRIODevice *mDevice;
    } source(mDevice);
    // False means this connection or its device may be gone: nothing more to do either way.
    mReader.mpReadAvailable(&source, this);
}

// Reads what the device holds and the reader can take; false when the listener deleted this
// connection meanwhile.
bool ZNRConnection::mpReadWaitingBytes()
{
    if (!mDevice || !mReader.mpWouldRead(mDevice->mpBytesAvailable()))
        return true;
    DeletionGuard guard(this);
    mpOnReadyRead();
    return !guard.mpDeleted();
}

bool ZNRConnection::mpOnBlockRead(const QByteArray &acBlock, quint8 aBlockType)
{
    DeletionGuard guard(this);
    mListener->mpBlockReceived(this, acBlock, aBlockType);
    return !guard.mpDeleted() && mDevice;
}

bool ZNRConnection::mpOnBlockReadFailed(const QString &acError)
{
    DeletionGuard guard(this);
    mListener->mpConnectionFailed(this, acError);
    return !guard.mpDeleted() && mDevice;
}

void ZNRConnection::mpOnBandwidthMeasurementTimeout()
{
    const quint64 sent = mSentByteCount;
    const quint64 received = mReader.mpGetReceivedByteCount();
    mSentByteCount = 0;
    mReader.mpResetReceivedByteCount();
    if (mMeasurementIntervalMs == 0)
        return;
    // Bits per microsecond are megabits per second.
    const double microseconds = double(quint64(mMeasurementIntervalMs) * 1000u);
    const float upstream = float(double(sent) * 8.0 / microseconds);
    const float downstream = float(double(received) * 8.0 / microseconds);
    ZNRConnectionBandwidthTracker::mpGetInstance()->mpAddBandwidthMeasurement(mBandwidthKey, upstream,
                                                                              downstream);
    emit sgBandwidthMeasurementDone(upstream, downstream);
}

void ZNRConnection::mpOnSendAliveMessageTimeout()
{
    mpSendBlock(QString::fromUtf8(QByteArray()), 0);
}

// A check that comes late (the event loop behind with its work) must not take bytes that wait
// unread for silence: what the device holds is read first, and bytes the system still holds
// for the socket (read at the next turn) are a sign of life as well.
void ZNRConnection::mpOnCheckAliveMessageTimeout()
{
    if (!mpReadWaitingBytes())
        return;
    const qint64 silenceMs = mReader.mpGetSilenceMs();
    if (silenceMs > kZNRSilenceLimitMs && (!mDevice || mDevice->mpBytesWaitingInSystem() == 0)) {
        gpLog(TQLogLevelWarn,
                        QString("[ZNRConnection::mpOnCheckAliveMessageTimeout] No 'Alive' message "
                                "received on connection %1 for %2ms.")
                            .arg(mReader.mpGetConnectionName(), QString::number(silenceMs)));
        DeletionGuard guard(this);
        mListener->mpConnectionClosed(this);
        if (guard.mpDeleted())
            return;
    }
    mReader.mpRestartSilenceTimer();
    mReader.mpWarnIfBlockIsSlow();
}
