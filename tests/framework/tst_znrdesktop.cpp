/*
 * Checks whether ZNRDesktop reports that it runs on the input desktop. Most rows use a
 * FakeDesktopPlatform that supplies both desktop names; the last test uses the real Linux platform
 * with the system bus address pointed at nothing. Each row sets both names on the fake before the
 * ZNRDesktop is made, then compares the answer.
 */
#include "FakeDesktopPlatform.h"
#include "ZNRDesktop.h"

#include <QtTest>

using OptionalName = std::optional<QString>;
// QTest data columns and QFETCH can only hold std::optional<QString> once it is a registered
// metatype.
Q_DECLARE_METATYPE(OptionalName)

class TestZNRDesktop : public QObject
{
    Q_OBJECT

private slots:
    // This process has no system bus, whatever the machine offers.
    void initTestCase()
    {
        // This is set before any test builds a ZNRDesktop, so the real platform in
        // linuxWithoutSystemBus never reaches a bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/dravenloop-test-bus");
    }

    void inputDesktopCheck_data()
    {
        QTest::addColumn<OptionalName>("threadName");
        QTest::addColumn<OptionalName>("inputName");
        QTest::addColumn<bool>("onInput");
        const OptionalName none;
        QTest::newRow("same name") << OptionalName("Default") << OptionalName("Default") << true;
        QTest::newRow("other name") << OptionalName("Default") << OptionalName("Winlogon") << false;
        QTest::newRow("differs in case") << OptionalName("Default") << OptionalName("default") << false;
        QTest::newRow("input unavailable") << OptionalName("Default") << none << false;
        QTest::newRow("thread unavailable") << none << OptionalName("Default") << false;
        // Two missing names count as equal, and the next row shows that a missing name also equals
        // an empty one; the "differs in case" row shows that the comparison is case-sensitive.
        QTest::newRow("neither available") << none << none << true;
        QTest::newRow("unavailable equals empty") << OptionalName("") << none << true;
    }
    void inputDesktopCheck()
    {
        QFETCH(OptionalName, threadName);
        QFETCH(OptionalName, inputName);
        QFETCH(bool, onInput);
        // The fake lives until after the comparison, so the check reads its names rather than the
        // real platform's.
        FakeDesktopPlatform platform;
        platform.mpSetThreadDesktop(threadName);
        platform.mpSetInputDesktop(inputName);
        ZNRDesktop desktop;
        QCOMPARE(desktop.mfIsRunningOnInputDesktop(), onInput);
    }

    // Q_OBJECT gives ZNRDesktop its own meta-object, which qobject_cast needs to recognise it
    // through a plain QObject pointer.
    void parentlessWithOwnMetaObject()
    {
        ZNRDesktop desktop;
        QVERIFY(!desktop.parent());
        QCOMPARE(QByteArray(desktop.metaObject()->className()), QByteArray("ZNRDesktop"));
        QCOMPARE(qobject_cast<ZNRDesktop *>(static_cast<QObject *>(&desktop)), &desktop);
    }

    // Without a fake the Linux implementation answers; with no system bus the session state
    // cannot be learned, so both desktops are "Default" and the check answers true.
    void linuxWithoutSystemBus()
    {
        DesktopPlatform *platform = DesktopPlatform::mpGet();
        QCOMPARE(platform->mpGetThreadDesktopName(), OptionalName("Default"));
        QCOMPARE(platform->mpGetInputDesktopName(), OptionalName("Default"));
        QVERIFY(ZNRDesktop().mfIsRunningOnInputDesktop());
    }
};

QTEST_GUILESS_MAIN(TestZNRDesktop)
#include "tst_znrdesktop.moc"
