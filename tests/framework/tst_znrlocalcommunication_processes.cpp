// Local communication between real processes: the test and copies of localcomm_peer.
#include "LocalServerFixture.h"
#include "LogRecorder.h"
#include "TestBinary.h"
#include "ZNRLocalCommunication.h"
#include "ZNRLocalCommunicationConnection.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {
constexpr int kOtherUid = 65534;

// The next line the process prints, without its line end; empty if none comes in time. The
// event loop runs meanwhile, so the test's own sockets keep working.
QString gpReadLine(QProcess &aProcess, int aTimeoutMs = 20000)
{
    (void)QTest::qWaitFor([&aProcess] { return aProcess.canReadLine(); }, aTimeoutMs);
    return aProcess.canReadLine() ? QString::fromUtf8(aProcess.readLine()).trimmed() : QString();
}

// Whether the process ended by itself with exit code 0 (it may have ended already).
bool gpEndsCleanly(QProcess &aProcess)
{
    if (aProcess.state() != QProcess::NotRunning && !aProcess.waitForFinished(20000))
        return false;
    return aProcess.exitStatus() == QProcess::NormalExit && aProcess.exitCode() == 0;
}
} // namespace

class TestLocalCommunicationProcesses : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        mFixture.reset(new LocalServerFixture);
        mRecorder = LogRecorder::mpAttach();
    }
    void cleanup()
    {
        for (QProcess *process : qAsConst(mProcesses)) {
            process->kill();
            process->waitForFinished(20000);
        }
        qDeleteAll(mProcesses);
        mProcesses.clear();
        mRecorder->mpDetach();
        mFixture.reset();
    }

    // Launchers started at once end with exactly one server, which stays reachable; also on
    // the name of a dead server.
    void manyStartersOneServer_data()
    {
        QTest::addColumn<bool>("stale");
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("free name, round %d", round) << false;
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("dead server's name, round %d", round) << true;
    }
    void manyStartersOneServer()
    {
        QFETCH(bool, stale);
        const QString name = "dravenlooplauncher_tester";
        if (stale)
            QVERIFY(LocalServerFixture::mpMakeStaleSocket(mFixture->mpPath(name)));
        QVector<QProcess *> starters;
        for (int i = 0; i < 8; ++i)
            starters << mpStartPeer({"start", name, "0"});
        QProcess *server = nullptr;
        for (QProcess *starter : starters) {
            const QString role = gpReadLine(*starter);
            QVERIFY2(role == "role 1" || role == "role 2", qPrintable(role));
            if (role == "role 2") {
                QVERIFY2(!server, "two servers");
                server = starter;
            }
        }
        QVERIFY(server);
        QScopedPointer<ZNRLocalCommunication> client(new ZNRLocalCommunication(name));
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        client->mpSendMessage("ping");
        QCOMPARE(gpReadLine(*server), QString("received ping"));
        for (QProcess *starter : starters)
            if (starter != server)
                QVERIFY(gpEndsCleanly(*starter));
    }

    void killedServersNameIsTakenOver()
    {
        const QString name = "dravenloopkeyward";
        QProcess *first = mpStartPeer({"start", name, "0"});
        QCOMPARE(gpReadLine(*first), QString("role 2"));
        first->kill();
        QVERIFY(first->state() == QProcess::NotRunning || first->waitForFinished(20000));
        QVERIFY(QFileInfo::exists(mFixture->mpPath(name)));
        QProcess *next = mpStartPeer({"start", name, "0"});
        QCOMPARE(gpReadLine(*next), QString("role 2"));
        QScopedPointer<ZNRLocalCommunication> client(new ZNRLocalCommunication(name));
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    }

    // The launcher's exit request: the sender sends and ends at once.
    void senderThatExitsAtOnceIsHeard()
    {
        const QString name = "dravenloopclient";
        QScopedPointer<ZNRLocalCommunication> server(new ZNRLocalCommunication(name));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QSignalSpy received(server.data(), &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance);
        QStringList sent;
        for (int i = 0; i < 10; ++i) {
            sent << QString("exit %1").arg(i);
            QProcess *sender = mpStartPeer({"send", name, sent.last()});
            QVERIFY(gpEndsCleanly(*sender));
        }
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 10000);
        QStringList got;
        for (const QList<QVariant> &arguments : received)
            got << arguments.first().toString();
        QCOMPARE(got, sent);
    }

    // A peer that writes a burst of frames and closes at once: every whole frame arrives, in
    // order, before the connection is counted out; a frame cut off by the close is dropped.
    void burstThenCloseArrivesWhole_data()
    {
        QTest::addColumn<bool>("asServer");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("cut");
        for (bool asServer : {true, false})
            for (int bytes : {1, 65535})
                for (bool cut : {false, true})
                    QTest::addRow("%s, %d B%s", asServer ? "server" : "client", bytes, cut ? ", cut" : "")
                        << asServer << bytes << cut;
    }
    void burstThenCloseArrivesWhole()
    {
        QFETCH(bool, asServer);
        QFETCH(int, bytes);
        QFETCH(bool, cut);
        const int frames = 20;
        const QString name = "dravenloopburst";
        const QStringList burstArguments = {name, QString::number(frames), QString::number(bytes), cut ? "1" : "0"};
        QScopedPointer<ZNRLocalCommunication> ours(new ZNRLocalCommunication(name));
        QStringList events;
        connect(ours.data(), &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance, this,
                [&events](const QString &acMessage) {
                    events << QString("%1 x %2").arg(acMessage.left(1)).arg(acMessage.size());
                });
        connect(ours.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged, this,
                [&events](uint aOld, uint aNew) { events << QString("count %1 -> %2").arg(aOld).arg(aNew); });
        QProcess *peer = nullptr;
        if (asServer) {
            QVERIFY(ours->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
            peer = mpStartPeer(QStringList("burst-to") + burstArguments);
        } else {
            peer = mpStartPeer(QStringList("burst-as-server") + burstArguments);
            QCOMPARE(gpReadLine(*peer), QString("listening"));
            QVERIFY(ours->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        }
        QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QProcess::NotRunning, 20000);
        QCOMPARE(peer->exitCode(), 0);
        QStringList expected("count 0 -> 1");
        for (int i = 0; i < frames; ++i)
            expected << QString("%1 x %2").arg(QChar('a' + i % 26)).arg(bytes);
        expected << "count 1 -> 0";
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), expected.size(), 20000);
        QCOMPARE(events, expected);
        QTRY_VERIFY(ours->findChildren<ZNRLocalCommunicationConnection *>().isEmpty());
    }

    // Another account can neither reach a server of ours nor take its name, and cannot
    // make us use a folder it prepared.
    void otherUserCanNeitherConnectNorTakeTheName()
    {
        mpRequireOtherUser();
        const QString name = "dravenloopkeyward";
        const QString path = mFixture->mpPath(name);
        QScopedPointer<ZNRLocalCommunication> server(new ZNRLocalCommunication(name));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QSignalSpy count(server.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        const ino_t inode = LocalServerFixture::mpInode(path);

        QProcess *connector = mpStartOther({"connect-path", path}, mFixture->mpFolder());
        QVERIFY(gpReadLine(*connector).startsWith("failed"));
        // Pointed at our folder, the other account's start does not use it: it finds no server
        // of its own to connect to, and a server it creates lives in its own cache folder.
        const QString cache = mpOtherUsersFolder();
        QProcess *client = mpStartOther({"start", name, "1"}, mFixture->mpFolder(), cache);
        QCOMPARE(gpReadLine(*client), QString("role 3"));
        QProcess *taker = mpStartOther({"start", name, "2"}, mFixture->mpFolder(), cache);
        QCOMPARE(gpReadLine(*taker), QString("role 2"));
        QVERIFY(QFileInfo::exists(gpCacheServerFolder(cache) + "/" + name));
        QCOMPARE(LocalServerFixture::mpInode(path), inode);
        QCoreApplication::processEvents();
        QCOMPARE(count.size(), 0);
        QScopedPointer<ZNRLocalCommunication> ourClient(new ZNRLocalCommunication(name));
        QVERIFY(ourClient->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    }

    // A folder of the other account under our folder's name is refused, in a cache folder of
    // root's. A cache folder that both accounts may write to is refused as a whole (the other
    // account can use it no more than we can).
    void otherUsersFolderIsRefused_data()
    {
        QTest::addColumn<bool>("sharedCache");
        QTest::newRow("cache folder of root") << false;
        QTest::newRow("cache folder open to all, sticky") << true;
    }
    void otherUsersFolderIsRefused()
    {
        QFETCH(bool, sharedCache);
        mpRequireOtherUser();
        PrivateTemporaryDir base;
        const QString shared = base.path() + "/cache";
        QVERIFY(QDir().mkdir(shared));
        ::chmod(QFile::encodeName(base.path()).constData(), 0755);
        ::chmod(QFile::encodeName(shared).constData(), sharedCache ? 01777 : 0755);
        const QString squatted = gpCacheServerFolder(shared);
        QVERIFY(QDir().mkdir(squatted));
        ::chmod(QFile::encodeName(squatted).constData(), 0700);
        QCOMPARE(::chown(QFile::encodeName(squatted).constData(), kOtherUid, kOtherUid), 0);

        // The other account's own server there does not meet ours.
        QProcess *theirs = mpStartOther({"start", "dravenloopkeyward", "0"}, QString(), shared);
        QCOMPARE(gpReadLine(*theirs), QString(sharedCache ? "role 3" : "role 2"));
        QCOMPARE(QFileInfo::exists(squatted + "/dravenloopkeyward"), !sharedCache);
        const auto entries = [&] {
            return QDir(squatted).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
        };
        const QStringList before = entries();

        qunsetenv("XDG_RUNTIME_DIR");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(shared));
        QScopedPointer<ZNRLocalCommunication> ours(new ZNRLocalCommunication("dravenloopkeyward"));
        const bool started = ours->mpStartCommunication(ZNRLocalCommunicationModeAutomatic);
        oldCache.isEmpty() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", oldCache);
        QVERIFY(!started);
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError).size(), 1);
        const QString reason = sharedCache
            ? QString("Folder <<%1>> on the path to <<%2>> is not owned by this user or root, or "
                      "others may write to it.").arg(shared, squatted)
            : QString("Folder <<%1>> is not a private folder of this user.").arg(squatted);
        QVERIFY2(mRecorder->mpMessages(TQLogLevelError).first().contains(reason),
                 qPrintable(mRecorder->mpMessages(TQLogLevelError).first()));
        QCOMPARE(entries(), before);
    }

private:
    QProcess *mpStartPeer(const QStringList &acArguments)
    {
        auto *process = new QProcess;
        mProcesses << process;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(gpTestBinary("localcomm_peer"), acArguments);
        return process;
    }

    static QStringList mpOtherUserArguments()
    {
        return {QString("--reuid=%1").arg(kOtherUid), QString("--regid=%1").arg(kOtherUid),
                "--clear-groups", "--"};
    }

    // Runs a copy of the peer as the other account, with the given runtime and cache folders.
    QProcess *mpStartOther(const QStringList &acArguments, const QString &acRuntime,
                           const QString &acCache = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("XDG_RUNTIME_DIR");
        environment.remove("XDG_CACHE_HOME");
        if (!acRuntime.isEmpty())
            environment.insert("XDG_RUNTIME_DIR", acRuntime);
        if (!acCache.isEmpty())
            environment.insert("XDG_CACHE_HOME", acCache);
        auto *process = new QProcess;
        mProcesses << process;
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start("setpriv", mpOtherUserArguments() << mOtherPeer << acArguments);
        return process;
    }

    // A cache folder of the other account's own (mode 0700), in a folder it can reach.
    QString mpOtherUsersFolder()
    {
        mOtherCache.reset(new PrivateTemporaryDir);
        ::chmod(QFile::encodeName(mOtherCache->path()).constData(), 0755);
        const QString folder = mOtherCache->path() + "/cache";
        QDir().mkdir(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        if (::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherUid) != 0)
            qWarning("could not give %s to uid %d", qPrintable(folder), kOtherUid);
        return folder;
    }

    // A copy of the peer that the other account can run, or a skip that says why not.
    void mpRequireOtherUser()
    {
        if (::geteuid() != 0)
            QSKIP("running a process as a second uid needs root");
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("setpriv is not installed");
        if (!mOtherFolder.isValid())
            QSKIP("no temporary folder for the second uid's copy of the peer");
        mOtherPeer = mOtherFolder.path() + "/localcomm_peer";
        if (!QFileInfo::exists(mOtherPeer)) {
            ::chmod(QFile::encodeName(mOtherFolder.path()).constData(), 0755);
            QVERIFY(QFile::copy(gpTestBinary("localcomm_peer"), mOtherPeer));
            ::chmod(QFile::encodeName(mOtherPeer).constData(), 0755);
        }
        QProcess probe;
        probe.start("setpriv", mpOtherUserArguments() << mOtherPeer);
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 2)
            QSKIP(qPrintable("the second uid cannot run the peer: " + probe.readAllStandardError()));
    }

    QScopedPointer<LocalServerFixture> mFixture;
    LogRecorder *mRecorder = nullptr;
    QVector<QProcess *> mProcesses;
    QTemporaryDir mOtherFolder;
    QString mOtherPeer;
    QScopedPointer<PrivateTemporaryDir> mOtherCache;
};

QTEST_GUILESS_MAIN(TestLocalCommunicationProcesses)
#include "tst_znrlocalcommunication_processes.moc"
