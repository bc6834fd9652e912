/*
 * Test listener that turns each connection callback into a line in mEvents and, for received
 * blocks, also keeps the payload in mBlocks. Every callback records first and only then runs its
 * matching optional action, so an action that deletes the connection still leaves the event
 * logged.
 */
#pragma once

#include "ZNRConnection.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

// Notes every report of a block connection as a short text; optional actions run inside the calls
// (to delete the connection there, say).
class RecordingListener : public ZNRConnectionListener
{
public:
    void mpConnectionEstablished(ZNRConnection *apConnection) override
    {
        mEvents << "established";
        mpAct(mOnEstablished, apConnection);
    }
    void mpConnectionClosed(ZNRConnection *apConnection) override
    {
        mEvents << "closed";
        mpAct(mOnClosed, apConnection);
    }
    void mpConnectionFailed(ZNRConnection *apConnection, QString aError) override
    {
        mEvents << "failed: " + aError;
        mpAct(mOnFailed, apConnection);
    }
    void mpBlockReceived(ZNRConnection *apConnection, const QByteArray &aBlock,
                         quint8 aBlockType) override
    {
        // Records only type and size: type 2 with ten bytes gives "block 2 of 10 bytes". The bytes
        // themselves go to mBlocks in the same order.
        mEvents << QString("block %1 of %2 bytes").arg(aBlockType).arg(aBlock.size());
        mBlocks << aBlock;
        mpAct(mOnBlock, apConnection);
    }

    QStringList mEvents;
    QList<QByteArray> mBlocks;
    std::function<void(ZNRConnection *)> mOnEstablished, mOnClosed, mOnFailed, mOnBlock;

private:
    static void mpAct(const std::function<void(ZNRConnection *)> &acAction, ZNRConnection *apConnection)
    {
        if (acAction)
            acAction(apConnection);
    }
};
