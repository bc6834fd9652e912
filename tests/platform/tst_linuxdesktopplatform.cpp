// The Linux desktop names against a logind stand-in (python3-dbusmock) on a private bus that
// serves as the system bus of this process.
#include "LinuxDesktopPlatform.h"
#include "LinuxSessionClient.h"
#include "ZNRDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {
// logind's well-known name; every call in this file goes to it over the system bus, which
// initTestCase redirects to a private daemon.
const QString kService = "org.freedesktop.login1";
const QString kManagerPath = "/org/freedesktop/login1";
// The path that the added GetSessionByPID returns and whose properties gpSetSessionFlag sets, so
// the platform and the flag changes meet on the same object.
const QString kSessionPath = "/org/freedesktop/login1/session/c1";
const char *kPython = "/usr/bin/python3";

// Blocks for up to 10 seconds. A failed call comes back as an error message and not as an
// exception, so callers check the reply type.
QDBusMessage gpCall(const QString &acPath, const QString &acInterface, const QString &acMethod,
                    const QVariantList &acArguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, acPath, acInterface, acMethod);
    call.setArguments(acArguments);
    return QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
}

// Sets one boolean property of the session through the standard Properties.Set. The value is
// wrapped in QDBusVariant so it goes out as a variant argument. The result is true only for a
// normal reply, false on a D-Bus error or a timeout.
bool gpSetSessionFlag(const QString &acName, bool aValue)
{
    const QDBusMessage reply =
        gpCall(kSessionPath, "org.freedesktop.DBus.Properties", "Set",
               {"org.freedesktop.login1.Session", acName, QVariant::fromValue(QDBusVariant(aValue))});
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

class TestLinuxDesktopPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            QSKIP("dbus-daemon is not installed");
        if (QProcess::execute(kPython, {"-c", "import dbusmock"}) != 0)
            QSKIP("python3-dbusmock is not installed");
        mBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // --nofork keeps the daemon a child that cleanupTestCase can kill, and --print-address=1
        // writes its address on standard output, where the next lines read it.
        mBus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY(mBus.waitForReadyRead(20000));
        const QByteArray address = mBus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Must come before the first use of QDBusConnection::systemBus() in this process, since Qt
        // reads the variable when it opens that connection. The logind mock started next inherits
        // it and so joins the same daemon.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        mLogind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The mock's output is discarded; its errors still reach the test's standard error.
        mLogind.setStandardOutputFile(QProcess::nullDevice());
        mLogind.start(kPython, {"-m", "dbusmock", "--system", "--template", "logind"});
        QVERIFY(QDBusConnection::systemBus().isConnected());
        // The mock takes its name some time after starting, so this polls for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::systemBus().interface()->isServiceRegistered(kService), 20000);
    }
    void cleanupTestCase()
    {
        mLogind.kill();
        mLogind.waitForFinished(20000);
        mBus.kill();
        mBus.waitForFinished(20000);
    }

    // Until logind knows our process, the state cannot be learned: "Default".
    void noSessionForThisProcess()
    {
        LinuxDesktopPlatform platform;
        QCOMPARE(platform.mpGetThreadDesktopName(), std::optional<QString>("Default"));
        QCOMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Default"));
    }

    void sessionStates_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("inputDesktop");
        // Rows run in this order on one session. Locked wins over inactive, and the last row
        // checks that a new client reports "Default" again after the inactive and locked rows.
        QTest::newRow("active, unlocked") << true << false << "Default";
        QTest::newRow("active, locked") << true << true << "Locked";
        QTest::newRow("inactive, unlocked") << false << false << "Inactive";
        QTest::newRow("inactive, locked") << false << true << "Locked";
        QTest::newRow("active again") << true << false << "Default";
    }
    void sessionStates()
    {
        QFETCH(bool, active);
        QFETCH(bool, locked);
        QFETCH(QString, inputDesktop);
        // Only the first row adds the session; later rows and tests reuse it because the mock
        // lives for the whole run.
        mpEnsureSession();
        // Both flags are set before the client is built, so its first query already sees this
        // row's state and the comparison needs no waiting.
        QVERIFY(gpSetSessionFlag("Active", active));
        QVERIFY(gpSetSessionFlag("LockedHint", locked));
        LinuxSessionClient client; // asks logind afresh when it starts
        LinuxDesktopPlatform platform(&client);
        QCOMPARE(platform.mpGetInputDesktopName(), std::optional<QString>(inputDesktop));
        // The process's own client follows the session's PropertiesChanged signals.
        QTRY_COMPARE(ZNRDesktop().mfIsRunningOnInputDesktop(), inputDesktop == "Default");
    }

    // One client, the session changing under it: locked, unlocked, another session in front.
    void followsTheSession()
    {
        mpEnsureSession();
        // Resets the flags to a known starting point, since sessionStates leaves them as its last
        // row set them.
        QVERIFY(gpSetSessionFlag("Active", true));
        QVERIFY(gpSetSessionFlag("LockedHint", false));
        LinuxSessionClient client;
        LinuxDesktopPlatform platform(&client);
        QCOMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Default"));
        QVERIFY(gpSetSessionFlag("LockedHint", true));
        // The change reaches the client through a signal, so QTRY polls with the event loop
        // running until it arrives.
        QTRY_COMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Locked"));
        QVERIFY(gpSetSessionFlag("LockedHint", false));
        QTRY_COMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Default"));
        QVERIFY(gpSetSessionFlag("Active", false));
        QTRY_COMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Inactive"));
        QVERIFY(gpSetSessionFlag("Active", true));
        QTRY_COMPARE(platform.mpGetInputDesktopName(), std::optional<QString>("Default"));
    }

private:
    // A session "c1" of ours, and logind's answer to GetSessionByPID pointing at it.
    void mpEnsureSession()
    {
        // Runs the setup only once per test run.
        if (mSessionAdded)
            return;
        // Arguments are the session id, the seat, this process's effective user id, a user name
        // and a flag set true.
        QDBusMessage reply = gpCall(kManagerPath, "org.freedesktop.DBus.Mock", "AddSession",
                                    {"c1", "seat0", uint(::geteuid()), "tester", true});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        // Adds GetSessionByPID on the Manager interface with a 'u' input and an 'o' output; its
        // Python body returns the fixed session path, so any PID resolves to c1.
        reply = gpCall(kManagerPath, "org.freedesktop.DBus.Mock", "AddMethod",
                       {"org.freedesktop.login1.Manager", "GetSessionByPID", "u", "o",
                        QString("ret = dbus.ObjectPath('%1')").arg(kSessionPath)});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        mSessionAdded = true;
    }

    QProcess mBus;
    QProcess mLogind;
    // Set only after both calls succeed; a failed QVERIFY2 returns before this line.
    bool mSessionAdded = false;
};

// A QCoreApplication-based main; its event loop is what QTRY and the D-Bus signal delivery run on.
QTEST_GUILESS_MAIN(TestLinuxDesktopPlatform)
#include "tst_linuxdesktopplatform.moc"
