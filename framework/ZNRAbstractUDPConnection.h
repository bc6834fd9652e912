#pragma once

#include <QObject>
#include <QString>

// The signals of a datagram connection. The pointer type ZNRAbstractUDPConnection* is a Qt meta
// type (registered on first use), so sgDatagramAvailable also reaches other threads queued.
class ZNRAbstractUDPConnection : public QObject
{
    Q_OBJECT

public:
    explicit ZNRAbstractUDPConnection(QObject *apParent = nullptr);
    ~ZNRAbstractUDPConnection() override;

signals:
    void sgSocketOpen();
    void sgSocketClosed();
    void sgError(QString aError);
    void sgDatagramAvailable(ZNRAbstractUDPConnection *connection);
};
