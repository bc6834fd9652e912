/*
 * Tests the meta-objects of ZNRConnectionClient and ZNRNetworkConnectionClient, and the casts and
 * Qt parent ownership that rest on them.
 */
#include "ZNRNetworkConnectionClient.h"

#include <QPointer>
#include <QtTest>

// The two client classes: each with a meta-object of its own, in one chain down from QObject,
// adding no signals, slots or properties.
class TestZNRConnectionClient : public QObject
{
    Q_OBJECT

private slots:
    void metaObjects()
    {
        mpCheck(ZNRConnectionClient::staticMetaObject, "ZNRConnectionClient", QObject::staticMetaObject);
        mpCheck(ZNRNetworkConnectionClient::staticMetaObject, "ZNRNetworkConnectionClient",
                ZNRConnectionClient::staticMetaObject);
    }

    void castsAndOwnership()
    {
        QObject owner;
        QPointer<ZNRNetworkConnectionClient> network = new ZNRNetworkConnectionClient(&owner);
        QObject *object = network.data();
        QCOMPARE(object->metaObject(), &ZNRNetworkConnectionClient::staticMetaObject);
        // Casting to the base class yields the same object.
        QCOMPARE(qobject_cast<ZNRConnectionClient *>(object), network.data());
        QVERIFY(object->inherits("ZNRConnectionClient"));
        ZNRConnectionClient plain;
        QVERIFY(!qobject_cast<ZNRNetworkConnectionClient *>(&plain));
        QCOMPARE(plain.metaObject(), &ZNRConnectionClient::staticMetaObject);
        // Deleting through a base pointer takes the object out of its owner's children and clears
        // the QPointer.
        delete static_cast<ZNRConnectionClient *>(network.data());
        QVERIFY(!network);
        QVERIFY(owner.children().isEmpty());
    }

private:
    static void mpCheck(const QMetaObject &acMeta, const char *apName, const QMetaObject &acSuper)
    {
        QCOMPARE(acMeta.className(), apName);
        QCOMPARE(acMeta.superClass(), &acSuper);
        // Each count equal to its offset means the class declares no methods, properties, enums or
        // class info beyond those it inherits.
        QCOMPARE(acMeta.methodCount(), acMeta.methodOffset());
        QCOMPARE(acMeta.propertyCount(), acMeta.propertyOffset());
        QCOMPARE(acMeta.enumeratorCount(), acMeta.enumeratorOffset());
        QCOMPARE(acMeta.classInfoCount(), acMeta.classInfoOffset());
    }
};

QTEST_GUILESS_MAIN(TestZNRConnectionClient)
#include "tst_znrconnectionclient.moc"
