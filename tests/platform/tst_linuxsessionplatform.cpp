/*
 * Tests LinuxSessionPlatform against private dbus-daemon instances used as the system and session
 * buses, with python3-dbusmock processes answering as logind and as screen savers. init creates
 * two fresh buses for every test function, and cleanup kills each mock started through mpStartMock
 * and deletes both buses, so no test sees another's services. Most platforms get the two bus
 * addresses explicitly; busesFromEnvironment covers the default constructor. Where the platform
 * learns a change from the bus, checks use QTRY so that the event loop runs until the new value
 * appears.
 */
#include "LinuxSessionPlatform.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Absolute interpreter path, used both for the import check and for launching every mock.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");

// A message bus of our own, for as long as the object lives.
class PrivateBus
{
public:
    // The socket path is given explicitly so that a caller can know the address before the daemon
    // exists, as busThatComesLater needs. If the daemon does not start or print within 10 seconds,
    // mAddress stays empty, which init checks.
    PrivateBus(const QString &acSocket, const QString &acName) : mName(acName)
    {
        mDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + acSocket});
        if (mDaemon.waitForStarted() && mDaemon.waitForReadyRead(10000))
            mAddress = QString::fromLatin1(mDaemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // The named Qt connection is dropped before the daemon dies. Later tests reuse the same
        // connection names, and connectToBus hands back an existing connection of that name
        // instead of opening a new one.
        QDBusConnection::disconnectFromBus(mName);
        mDaemon.kill();
        mDaemon.waitForFinished();
    }
    QString mpAddress() const { return mAddress; }
    QDBusConnection mpConnection() const { return QDBusConnection::connectToBus(mAddress, mName); }
    bool mpHasOwner(const QString &acName) const
    {
        const QDBusConnection bus = mpConnection();
        // False when the connection has no bus interface, for example when the daemon never came
        // up.
        return bus.interface() && bus.interface()->isServiceRegistered(acName).value();
    }

private:
    QProcess mDaemon;
    QString mAddress;
    QString mName;
};
} // namespace

class TestLinuxSessionPlatform : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    // Created in init and deleted in cleanup; mMocks holds every mock process still to be stopped.
    PrivateBus *mSystem = nullptr;
    PrivateBus *mSession = nullptr;
    QList<QProcess *> mMocks;

    // Starts python3-dbusmock on a bus with the given arguments and waits for its name.
    bool mpStartMock(PrivateBus *apBus, bool aSystem, const QString &acName, const QStringList &acArguments)
    {
        auto *mock = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the variable for the bus this mock uses is redirected; the other keeps the test
        // environment's value.
        environment.insert(aSystem ? QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")
                                   : QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           apBus->mpAddress());
        mock->setProcessEnvironment(environment);
        mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock->start(kPython, QStringList({QStringLiteral("-m"), QStringLiteral("dbusmock")}) + acArguments);
        // Recorded before the wait, so cleanup stops the process even when the wait below fails.
        mMocks.append(mock);
        QDeadlineTimer deadline(20000);
        // Polls every 20 ms for up to 20 seconds, and gives up early if the mock has exited, such
        // as on a startup error.
        while (!apBus->mpHasOwner(acName)) {
            if (deadline.hasExpired() || mock->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    QDBusMessage mpCall(PrivateBus *apBus, const QString &acService, const QString &acPath,
                        const QString &acInterface, const QString &acMethod, const QVariantList &acArguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(acService, acPath, acInterface, acMethod);
        call.setArguments(acArguments);
        return apBus->mpConnection().call(call, QDBus::Block, 10000);
    }

    // Gives a plain mock of org.freedesktop.ScreenSaver a GetActive that runs acCode.
    void mpSetFreedesktopGetActive(const QString &acOutSignature, const QString &acCode)
    {
        // AddMethod takes the interface, the method name, an empty input signature, the output
        // signature and the Python body. The target is the object path where
        // freedesktopScreenSaver's mock serves the interface.
        const QDBusMessage reply = mpCall(mSession, kFreedesktopSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          kMockInterface, QStringLiteral("AddMethod"),
                                          {kFreedesktopSaver, QStringLiteral("GetActive"), QString(),
                                           acOutSignature, acCode});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // Fails instead of skipping when dbusmock cannot be imported.
        QVERIFY2(QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0,
                 "python3-dbusmock is missing from /usr/bin/python3 (scripts/setup installs it)");
    }

    void init()
    {
        // A counter shared by all test functions, so each test's daemons listen on socket files no
        // earlier daemon used.
        static int buses = 0;
        ++buses;
        mSystem = new PrivateBus(mDir.filePath(QStringLiteral("system%1").arg(buses)), QStringLiteral("test-system"));
        mSession = new PrivateBus(mDir.filePath(QStringLiteral("session%1").arg(buses)), QStringLiteral("test-session"));
        QVERIFY(!mSystem->mpAddress().isEmpty());
        QVERIFY(!mSession->mpAddress().isEmpty());
    }

    void cleanup()
    {
        // Mocks are stopped before the buses they are connected to are deleted.
        for (QProcess *mock : qAsConst(mMocks)) {
            mock->kill();
            mock->waitForFinished();
            delete mock;
        }
        mMocks.clear();
        delete mSystem;
        delete mSession;
    }

    void consoleSessionFromLogind()
    {
        LinuxSessionPlatform platform(mSystem->mpAddress(), mSession->mpAddress());
        // Nothing owns logind's name yet, so the platform reports its unknown constant.
        QCOMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);

        QVERIFY(mpStartMock(mSystem, true, kLogind, {QStringLiteral("--template"), QStringLiteral("logind")}));
        // logind without seat0
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);

        const QString manager = QStringLiteral("/org/freedesktop/login1");
        // An active session c1 on seat0 becomes the seat's active session, and the platform
        // follows it.
        QDBusMessage reply = mpCall(mSystem, kLogind, manager, kMockInterface, QStringLiteral("AddSession"),
                                    {QStringLiteral("c1"), QStringLiteral("seat0"), 1000u, QStringLiteral("alice"), true});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), QStringLiteral("c1"));

        // A second active session on the same seat takes over; its identifier "7" is reported as
        // it stands.
        reply = mpCall(mSystem, kLogind, manager, kMockInterface, QStringLiteral("AddSession"),
                       {QStringLiteral("7"), QStringLiteral("seat0"), 1001u, QStringLiteral("bob"), true});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), QStringLiteral("7"));

        // No session in front (a greeter switching, say): an empty identifier.
        QDBusArgument none;
        // The seat's ActiveSession is a structure of id and object path; an empty id with the path
        // "/" marks no session. It is wrapped in QDBusVariant because Set takes a variant.
        none.beginStructure();
        none << QString() << QDBusObjectPath(QStringLiteral("/"));
        none.endStructure();
        reply = mpCall(mSystem, kLogind, QStringLiteral("/org/freedesktop/login1/seat/seat0"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                       {QStringLiteral("org.freedesktop.login1.Seat"), QStringLiteral("ActiveSession"),
                        QVariant::fromValue(QDBusVariant(QVariant::fromValue(none)))});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // An empty string, which the test expects to differ from the unknown constant.
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), QString());

        // The bus goes away: the constant again.
        delete mSystem;
        // Cleared so that nothing uses the deleted bus before it is replaced.
        mSystem = nullptr;
        // Losing the bus takes the platform back to the unknown constant.
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
        // Gives the rest of the function and cleanup a live mSystem again, under the same
        // connection name.
        mSystem = new PrivateBus(mDir.filePath(QStringLiteral("late")), QStringLiteral("test-system"));
    }

    void noBusAtAll()
    {
        // No daemon ever listens on this socket.
        const QString nowhere = QStringLiteral("unix:path=") + mDir.filePath(QStringLiteral("nothing-here"));
        LinuxSessionPlatform platform(nowhere, nowhere);
        QCOMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
        QVERIFY(!platform.mpIsScreenSaverRunning());
        // A detector's passes, as fast as they come: no new attempt for any of them.
        for (int pass = 0; pass < 200; ++pass) {
            QCOMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
            QVERIFY(!platform.mpIsScreenSaverRunning());
        }
        // The count is still 2 after 200 more queries, so repeated queries against a missing bus
        // make no new attempts.
        QCOMPARE(platform.mpClient().mpGetConnectionAttempts(), 2);
    }

    // A bus that is not there yet is tried again with a back-off and found when it comes.
    void busThatComesLater()
    {
        const QString socket = mDir.filePath(QStringLiteral("later-system"));
        const QString address = QStringLiteral("unix:path=") + socket;
        LinuxSessionPlatform platform(address, mSession->mpAddress());
        QCOMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
        PrivateBus later(socket, QStringLiteral("test-later"));
        // dbus-daemon prints the given address followed by extra comma-separated keys, so the
        // printed address starts with the one the platform was given.
        QVERIFY(later.mpAddress().startsWith(address + QLatin1Char(',')));
        QVERIFY(mpStartMock(&later, true, kLogind, {QStringLiteral("--template"), QStringLiteral("logind")}));
        QCOMPARE(mpCall(&later, kLogind, QStringLiteral("/org/freedesktop/login1"), kMockInterface,
                        QStringLiteral("AddSession"),
                        {QStringLiteral("c5"), QStringLiteral("seat0"), 1000u, QStringLiteral("alice"), true})
                     .type(),
                 QDBusMessage::ReplyMessage);
        // Up to 20 seconds, enough for the back-off retries to reach the bus once it exists.
        QTRY_COMPARE_WITH_TIMEOUT(platform.mpGetActiveConsoleSessionId(), QStringLiteral("c5"), 20000);
        const int attempts = platform.mpClient().mpGetConnectionAttempts();
        // The retry count depends on timing, so only a range is checked.
        QVERIFY2(attempts >= 3 && attempts <= 8, qPrintable(QString::number(attempts)));
        // These mocks are connected to later, which is destroyed when this function returns and
        // before cleanup runs, so they are stopped first.
        for (QProcess *mock : qAsConst(mMocks))
            mock->kill();
    }

    // logind restarted: the client follows the new one (its name's new owner).
    void restartedLogind()
    {
        LinuxSessionPlatform platform(mSystem->mpAddress(), mSession->mpAddress());
        const QString manager = QStringLiteral("/org/freedesktop/login1");
        const QStringList logind = {QStringLiteral("--template"), QStringLiteral("logind")};
        QVERIFY(mpStartMock(mSystem, true, kLogind, logind));
        QCOMPARE(mpCall(mSystem, kLogind, manager, kMockInterface, QStringLiteral("AddSession"),
                        {QStringLiteral("c1"), QStringLiteral("seat0"), 1000u, QStringLiteral("alice"), true})
                     .type(),
                 QDBusMessage::ReplyMessage);
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), QStringLiteral("c1"));
        // takeLast removes the process from mMocks so that cleanup does not kill and delete it a
        // second time.
        QProcess *first = mMocks.takeLast();
        first->kill();
        first->waitForFinished();
        delete first;
        // With logind's name left without an owner, the platform falls back to the unknown
        // constant.
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
        QVERIFY(mpStartMock(mSystem, true, kLogind, logind));
        QCOMPARE(mpCall(mSystem, kLogind, manager, kMockInterface, QStringLiteral("AddSession"),
                        {QStringLiteral("c2"), QStringLiteral("seat0"), 1000u, QStringLiteral("alice"), true})
                     .type(),
                 QDBusMessage::ReplyMessage);
        // The same platform object, never rebuilt, now reports the session of the name's new
        // owner.
        QTRY_COMPARE(platform.mpGetActiveConsoleSessionId(), QStringLiteral("c2"));
    }

    // The default platform takes the buses of the environment.
    void busesFromEnvironment()
    {
        QVERIFY(mpStartMock(mSession, false, kGnomeSaver, {QStringLiteral("--template"), QStringLiteral("gnome_screensaver")}));
        QCOMPARE(mpCall(mSession, kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"), kGnomeSaver,
                        QStringLiteral("SetActive"), {true}).type(),
                 QDBusMessage::ReplyMessage);
        // Both variables are set while the default-built platform below is created and used.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", mSystem->mpAddress().toLatin1());
        qputenv("DBUS_SESSION_BUS_ADDRESS", mSession->mpAddress().toLatin1());
        {
            // Scoped so that the platform is gone before the variables are removed.
            LinuxSessionPlatform platform;
            QVERIFY(platform.mpIsScreenSaverRunning());
            // No logind runs on this system bus, so only the screen saver answer is known.
            QCOMPARE(platform.mpGetActiveConsoleSessionId(), LinuxSessionPlatform::kUnknownConsoleSession);
        }
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void gnomeScreenSaver()
    {
        LinuxSessionPlatform platform(mSystem->mpAddress(), mSession->mpAddress());
        // Before any screen saver service exists the answer is false.
        QVERIFY(!platform.mpIsScreenSaverRunning());
        QVERIFY(mpStartMock(mSession, false, kGnomeSaver, {QStringLiteral("--template"), QStringLiteral("gnome_screensaver")}));
        // The GNOME mock runs but is not active yet.
        QVERIFY(!platform.mpIsScreenSaverRunning());
        QDBusMessage reply = mpCall(mSession, kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"),
                                    kGnomeSaver, QStringLiteral("SetActive"), {true});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(platform.mpIsScreenSaverRunning()); // its ActiveChanged signal
        reply = mpCall(mSession, kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"),
                       kGnomeSaver, QStringLiteral("SetActive"), {false});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(!platform.mpIsScreenSaverRunning());
    }

    // org.freedesktop.ScreenSaver answers first; when its query fails, GNOME's decides.
    void freedesktopScreenSaver_data()
    {
        // GetActive's output signature and Python body, whether an active GNOME screen saver runs
        // as well, and the expected result.
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("withGnome");
        QTest::addColumn<bool>("running");
        QTest::newRow("active") << "b" << "ret = True" << false << true;
        QTest::newRow("inactive") << "b" << "ret = False" << false << false;
        // A false answer from org.freedesktop.ScreenSaver decides even though GNOME's is active.
        QTest::newRow("inactive, gnome active") << "b" << "ret = False" << true << false;
        QTest::newRow("failing, gnome active") << "b"
            << "raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.Failed')"
            << true << true;
        QTest::newRow("failing alone") << "b"
            << "raise dbus.exceptions.DBusException('no', name='org.freedesktop.DBus.Error.Failed')"
            << false << false;
        // An answer that is not a boolean counts as a failed query, so GNOME's active state
        // decides.
        QTest::newRow("not a bool, gnome active") << "s" << "ret = 'yes'" << true << true;
        // A wrong type with no GNOME service gives false.
        QTest::newRow("not a bool alone") << "u" << "ret = 1" << false << false;
    }
    void freedesktopScreenSaver()
    {
        QFETCH(QString, signature);
        QFETCH(QString, code);
        QFETCH(bool, withGnome);
        QFETCH(bool, running);
        // A plain mock with this name, path and interface and no template, so it has no GetActive
        // until the next line adds one.
        QVERIFY(mpStartMock(mSession, false, kFreedesktopSaver,
                            {QStringLiteral("--session"), kFreedesktopSaver,
                             QStringLiteral("/org/freedesktop/ScreenSaver"), kFreedesktopSaver}));
        mpSetFreedesktopGetActive(signature, code);
        if (withGnome) {
            QVERIFY(mpStartMock(mSession, false, kGnomeSaver, {QStringLiteral("--template"), QStringLiteral("gnome_screensaver")}));
            QCOMPARE(mpCall(mSession, kGnomeSaver, QStringLiteral("/org/gnome/ScreenSaver"), kGnomeSaver,
                            QStringLiteral("SetActive"), {true}).type(),
                     QDBusMessage::ReplyMessage);
        }
        // Built after both mocks are ready, so its first query sees them and the comparison needs
        // no waiting.
        LinuxSessionPlatform platform(mSystem->mpAddress(), mSession->mpAddress());
        QCOMPARE(platform.mpIsScreenSaverRunning(), running);
    }
};

// A QCoreApplication-based main; the event loop that QTRY and qWait run is what delivers the bus
// signals.
QTEST_GUILESS_MAIN(TestLinuxSessionPlatform)
#include "tst_linuxsessionplatform.moc"
