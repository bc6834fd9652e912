#pragma once

#include "ZNRBlockReader.h"
#include "ZNRConnectionListener.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class ZNRAbstractConnection;

struct ZNRConnectionSettings
{
    // An empty block goes out this often, so that the peer sees the connection alive.
    int mKeepAliveIntervalMs = 1000;
    // Each check restarts the silence timer, so the peer's silence (more than kZNRSilenceLimitMs)
    // is seen only when checks lie further apart than that. Keep this above 2000 ms.
    int mAliveCheckIntervalMs = 3000;
    // Bandwidth is measured over this interval; 0 turns measuring off.
    quint32 mMeasurementIntervalMs = 1000;
};

// Length-prefixed blocks over a connected byte device: keep-alive blocks, detection of a silent
// peer and of slow blocks, bandwidth measurement. Reports go to the listener. The connection
// owns neither the device nor the listener; both must outlive it or be deleted through the
// listener calls (which the connection survives by stopping at once).
class ZNRConnection : public QObject, private ZNRBlockSink
{
    Q_OBJECT

public:
    ZNRConnection(ZNRAbstractConnection *apDevice, ZNRConnectionListener *apListener, bool aTyped,
                  const QString &acConnectionName,
                  const ZNRConnectionSettings &acSettings = ZNRConnectionSettings(),
                  QObject *apParent = nullptr);
    ~ZNRConnection() override;

    // Sends one block, header and payload in one write. Refuses (logs, sends nothing) a payload
    // larger than kZNRMaxBlockSize. True when the device took the whole block.
    virtual bool mpSendBlock(const QByteArray &acBlock, quint8 aBlockType);
    // The text form: the text goes out as UTF-8.
    virtual bool mpSendBlock(const QString &acBlock, quint8 aBlockType);

    bool mpEnsureBlockBuffer(quint32 aSize) { return mReader.mpEnsureBlockBuffer(aSize); }
    QString mpGetConnectionName() const { return mReader.mpGetConnectionName(); }
    // The key of this connection's record in the bandwidth tracker; never reused in a process.
    QString mpGetBandwidthKey() const { return mBandwidthKey; }
    ZNRAbstractConnection *mpGetDevice() const { return mDevice; }
    const ZNRBlockReader &mpGetReader() const { return mReader; }
    // Bytes sent and received (headers included) since the last measurement.
    quint64 mpGetSentByteCount() const { return mSentByteCount; }
    quint64 mpGetReceivedByteCount() const { return mReader.mpGetReceivedByteCount(); }

signals:
    void sgBandwidthMeasurementDone(float aBandwidthUpstreamMbps, float aBandwidthDownstreamMbps);

private slots:
    void mpOnConnected();
    void mpOnDisconnected();
    void mpOnError(QString aError);
    void mpOnReadyRead();
    void mpOnBandwidthMeasurementTimeout();
    void mpOnSendAliveMessageTimeout();
    void mpOnCheckAliveMessageTimeout();

private:
    class DeletionGuard;

    bool mpReadWaitingBytes();
    bool mpOnBlockRead(const QByteArray &acBlock, quint8 aBlockType) override;
    bool mpOnBlockReadFailed(const QString &acError) override;
    QTimer *mpCreateTimer(int aIntervalMs, void (ZNRConnection::*apSlot)());
    void mpStartTimers();
    void mpStopTimers();

    ZNRConnectionListener *mListener;
    // Set while a listener call is under way: the destructor marks it, so the caller learns that
    // the listener deleted this connection.
    bool *mDeleted = nullptr;
    QPointer<ZNRAbstractConnection> mDevice;
    ZNRBlockReader mReader;
    QString mBandwidthKey;
    QByteArray mSendBuffer;
    quint64 mSentByteCount = 0;
    quint32 mMeasurementIntervalMs;
    QTimer *mMeasurementTimer;
    QTimer *mKeepAliveTimer;
    QTimer *mAliveCheckTimer;
};
