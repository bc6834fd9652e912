/*
 * Tests ZNRLocalCommunication, a messenger over local sockets, in automatic, server-only and
 * client-only start modes. They cover role selection, the exact log lines, the length-prefixed
 * message frames, connection counting, deferred deletion of connections, takeover of a dead
 * server's name and refusal of a folder that is not private. init gives every test a fresh
 * LocalServerFixture, whose folder holds the socket files named by mpFolder and mpPath, and
 * attaches a LogRecorder. cleanup drops the peers first, then detaches the recorder, then removes
 * the fixture. mpStartServerWithPeers builds a server whose client peers sit in mPeers until
 * cleanup.
 */
#include "LocalServerFixture.h"
#include "LogRecorder.h"
#include "ZNRLocalCommunication.h"
#include "ZNRLocalCommunicationConnection.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QScopedPointer>
#include <QtTest>


namespace {
// Expected log lines, compared verbatim and in order, so any change to the logging text or
// sequence shows up here.
const QString kCouldNotConnect =
    "[ZNRLocalCommunication::mpStartCommunication] Could not connect with server in LocalCommunication.";
const QString kListening =
    "[ZNRLocalCommunication::mpTryToCreateServer] Listening as server in LocalCommunication.";
const QString kListenFailed = "[ZNRLocalCommunication::mpTryToCreateServer] Attempt to listen as "
                              "server in LocalCommunication failed.";
const QString kServerCreated =
    "[ZNRLocalCommunication::mpStartCommunication] Server created in LocalCommunication.";
const QString kCouldNotCreate =
    "[ZNRLocalCommunication::mpStartCommunication] Could not create server in LocalCommunication.";
const QString kAttemptRemove = "[ZNRLocalCommunication::mpStartCommunication] Attempting to remove server file.";
const QString kRemoved = "[ZNRLocalCommunication::mpStartCommunication] Server file removed successfully.";
const QString kNotRemoved =
    "[ZNRLocalCommunication::mpStartCommunication] Server is listening; server file not removed.";
const QString kConnected =
    "[ZNRLocalCommunication::mpStartCommunication] Connected with server in LocalCommunication.";

using Communication = QScopedPointer<ZNRLocalCommunication>;
} // namespace

class TestZNRLocalCommunication : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        mFixture.reset(new LocalServerFixture);
        mRecorder = LogRecorder::mpAttach();
    }
    // Peers are released first, so their communications end while the fixture's folder and the
    // recorder are still in place.
    void cleanup()
    {
        mPeers.clear();
        mRecorder->mpDetach();
        mFixture.reset();
    }

    void automaticWithNameFreeBecomesServer()
    {
        Communication server(new ZNRLocalCommunication("free"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeAutomatic));
        QCOMPARE(server->mpGetRole(), int(ZNRLocalCommunicationRoleServer));
        // A free name logs one failed connect, then a successful listen; the socket file appears
        // in the fixture's folder and no connection exists yet.
        QCOMPARE(mRecorder->mpMessages(), QStringList({kCouldNotConnect, kListening, kServerCreated}));
        QVERIFY(QFileInfo(mFixture->mpFolder() + "/free").exists());
        QVERIFY(server->findChildren<ZNRLocalCommunicationConnection *>().isEmpty());
    }

    void automaticWithListenerBecomesClient()
    {
        Communication server(new ZNRLocalCommunication("taken"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeAutomatic));
        QSignalSpy serverCount(server.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        // Clears the server's start-up lines so that only the client's lines are compared below.
        mRecorder->mItems.clear();

        Communication client(new ZNRLocalCommunication("taken"));
        QSignalSpy clientCount(client.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeAutomatic));
        QCOMPARE(client->mpGetRole(), int(ZNRLocalCommunicationRoleClient));
        QCOMPARE(mRecorder->mpMessages(), QStringList({"[ZNRMessageStream::mpStartListening]", kConnected}));
        QCOMPARE(clientCount.size(), 1);
        // Each signal carries the old and the new count. The client has already emitted 0 → 1 by
        // the time the start returns, since no event loop runs in between.
        QCOMPARE(clientCount.first(), QVariantList({0u, 1u}));

        // The server learns of the connection only through its event loop, hence the retrying
        // compare.
        QTRY_COMPARE(serverCount.size(), 1);
        QCOMPARE(serverCount.first(), QVariantList({0u, 1u}));
        QVERIFY(mRecorder->mpMessages().contains("New connection in LocalCommunication."));
    }

    void clientOnlyWithNobodyFailsSilently()
    {
        Communication client(new ZNRLocalCommunication("nobody"));
        // With nobody listening, a client-only start returns false, keeps role None and logs
        // nothing at all.
        QVERIFY(!client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        QCOMPARE(client->mpGetRole(), int(ZNRLocalCommunicationRoleNone));
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    void unknownModeFails_data()
    {
        QTest::addColumn<int>("mode");
        // Values outside the known modes, one above them and one negative.
        QTest::newRow("5") << 5;
        QTest::newRow("-1") << -1;
    }
    void unknownModeFails()
    {
        QFETCH(int, mode);
        Communication communication(new ZNRLocalCommunication("mode"));
        QVERIFY(!communication->mpStartCommunication(mode));
        QCOMPARE(communication->mpGetRole(), int(ZNRLocalCommunicationRoleNone));
        // A refused mode must not create a socket file under the name either.
        QVERIFY(!QFileInfo::exists(mFixture->mpFolder() + "/mode"));
    }

    // The exit request: sent and deleted at once, with no turn of the event loop between;
    // the bytes must still reach the server.
    void sentRightBeforeDeletionArrivesAsGoldenBytes()
    {
        // A bare QLocalServer is the receiver, so the raw bytes on the wire can be read without
        // any framing code in between.
        QLocalServer raw;
        QVERIFY(raw.listen(mFixture->mpPath("dravenloopclient")));
        auto *client = new ZNRLocalCommunication("dravenloopclient");
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        client->mpSendMessage("exit");
        // Deleted with no event loop turn after the send, so the bytes reach the socket only if
        // deletion does not drop unwritten data.
        delete client;
        QTRY_VERIFY(raw.hasPendingConnections());
        QLocalSocket *socket = raw.nextPendingConnection();
        // Six bytes: a two-byte length and then the four characters, the same framing that
        // serverSendsToEveryPeer checks as 0003 followed by all.
        QTRY_COMPARE(socket->bytesAvailable(), qint64(6));
        QCOMPARE(socket->readAll(), QByteArray::fromHex("000465786974"));
        QVERIFY(mRecorder->mpMessages().contains("Sending message <<exit>> to other side in LocalCommunication."));
    }

    void messagesBetweenClientAndServer()
    {
        Communication server(new ZNRLocalCommunication("talk"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        Communication client(new ZNRLocalCommunication("talk"));
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        QSignalSpy atServer(server.data(), &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance);
        QSignalSpy atClient(client.data(), &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance);
        client->mpSendMessage("exit");
        QTRY_COMPARE(atServer.size(), 1);
        QCOMPARE(atServer.first().first().toString(), QString("exit"));
        // Non-ASCII text sent the other way must arrive as an equal string.
        server->mpSendMessage(QString::fromUtf8("zurück"));
        QTRY_COMPARE(atClient.size(), 1);
        QCOMPARE(atClient.first().first().toString(), QString::fromUtf8("zurück"));
    }

    void serverSendsToEveryPeer()
    {
        Communication server(new ZNRLocalCommunication("many"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QSignalSpy count(server.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        QVector<QLocalSocket *> peers;
        for (int i = 0; i < 3; ++i) {
            peers << new QLocalSocket(this);
            peers.last()->connectToServer(mFixture->mpPath("many"));
            QVERIFY(peers.last()->waitForConnected(2000));
        }
        QTRY_COMPARE(count.size(), 3);
        // Three connects emit three count changes, the last one going from 2 to 3.
        QCOMPARE(count.last(), QVariantList({2u, 3u}));
        server->mpSendMessage("all");
        for (QLocalSocket *peer : peers) {
            QTRY_COMPARE(peer->bytesAvailable(), qint64(5));
            // Five bytes: the two-byte length 3 followed by the message bytes.
            QCOMPARE(peer->readAll(), QByteArray::fromHex("0003") + "all");
        }
        // The sockets have this test object as their parent, so they are deleted here rather than
        // left until the object goes.
        qDeleteAll(peers);
    }

    // A connection leaves the list once, even when its socket reports both an error and the
    // disconnection, and is deleted on a later turn of the event loop.
    void disconnectedPeerLeavesOnce()
    {
        Communication server(new ZNRLocalCommunication("leave"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QSignalSpy count(server.data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        auto *client = new ZNRLocalCommunication("leave");
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        QTRY_COMPARE(count.size(), 1);
        // A QPointer becomes null when the connection is deleted, which is how the deferred
        // deletion is observed below.
        QPointer<ZNRLocalCommunicationConnection> connection =
            server->findChild<ZNRLocalCommunicationConnection *>();
        QVERIFY(connection);
        // Emitted twice to stand for a socket reporting both an error and the disconnection; the
        // count must change only once.
        emit connection->sgDisconnected();
        emit connection->sgDisconnected();
        QCOMPARE(count.size(), 2);
        QCOMPARE(count.last(), QVariantList({1u, 0u}));
        // Still alive right after removal, because deletion is deferred to the event loop.
        QVERIFY(connection);
        QTRY_VERIFY(!connection);
        // The client goes after its connection has already been removed, so the count must not
        // change again.
        delete client;
        QCoreApplication::processEvents();
        QCOMPARE(count.size(), 2);
    }

    void deletingServerWithPeersLogsAndCleansUp()
    {
        ZNRLocalCommunication *server = nullptr;
        mpStartServerWithPeers("busy", 2, server);
        QVERIFY(server);
        QSignalSpy firstCount(mPeers.first().data(), &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        mRecorder->mItems.clear();
        delete server;
        // The destructor logs begin, stop and the server deletion, then one stream destructor per
        // connected peer (two here), then end.
        QCOMPARE(mRecorder->mpMessages(),
                 QStringList({"[ZNRLocalCommunication::ZNRLocalCommunication] Begin",
                              "[ZNRLocalCommunication::mpStopCommunication]",
                              "[ZNRLocalCommunication::mpStopCommunication] Deleting server.",
                              "[ZNRMessageStream::~ZNRMessageStream]", "[ZNRMessageStream::~ZNRMessageStream]",
                              "[ZNRLocalCommunication::ZNRLocalCommunication] End"}));
        QVERIFY(!QFileInfo::exists(mFixture->mpPath("busy")));
        // The first peer notices the server is gone only through its own event loop and counts 1 →
        // 0.
        QTRY_COMPARE(firstCount.size(), 1);
        QCOMPARE(firstCount.first(), QVariantList({1u, 0u}));
    }

    // An accepted socket belongs to its connection alone; a connection whose deferred
    // deletion is pending goes with the communication. AddressSanitizer watches both.
    void deletingWithDeletionPendingIsClean()
    {
        ZNRLocalCommunication *server = nullptr;
        mpStartServerWithPeers("pending", 2, server);
        QVERIFY(server);
        QSignalSpy count(server, &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        const auto connections = server->findChildren<ZNRLocalCommunicationConnection *>();
        QCOMPARE(connections.size(), 2);
        // Leaves one connection removed with its deferred deletion still pending before the server
        // is deleted.
        emit connections.first()->sgDisconnected();
        QCOMPARE(count.size(), 1);
        delete server;
        // Flushes the queued deletions after the server is gone; the pending connection must have
        // gone with the server, so nothing is deleted twice.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A queued call of mpRemoveConnection, as a queued connection delivers it: the meta-object
    // must know the argument type, else the call is refused.
    void removeConnectionCanBeQueued()
    {
        ZNRLocalCommunication *server = nullptr;
        mpStartServerWithPeers("queued", 1, server);
        QVERIFY(server);
        // Owns the server so it is deleted however the test ends.
        QScopedPointer<ZNRLocalCommunication> owner(server);
        QSignalSpy count(server, &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        QPointer<ZNRLocalCommunicationConnection> connection = server->findChild<ZNRLocalCommunicationConnection *>();
        QVERIFY(connection);
        const QMetaObject *meta = server->metaObject();
        const QMetaMethod slot =
            meta->method(meta->indexOfSlot("mpRemoveConnection(ZNRLocalCommunicationConnection*)"));
        QVERIFY(slot.isValid());
        // A queued invoke copies its argument, which needs the pointer type registered with the
        // meta-type system; without that the call is refused and false comes back.
        QVERIFY(slot.invoke(server, Qt::QueuedConnection,
                            Q_ARG(ZNRLocalCommunicationConnection *, connection.data())));
        // Nothing happens before the event loop runs the queued call.
        QCOMPARE(count.size(), 0);
        QTRY_COMPARE(count.size(), 1);
        QCOMPARE(count.first(), QVariantList({1u, 0u}));
        QTRY_VERIFY(!connection);
        QVERIFY(QMetaType::type("ZNRLocalCommunicationConnection*") != QMetaType::UnknownType);
    }

    // The name of a dead server is removed and taken over: connect, listen, remove the name,
    // connect again, listen.
    void staleNameIsTakenOver()
    {
        // The fixture leaves a socket file under the name with no process listening on it.
        QVERIFY(LocalServerFixture::mpMakeStaleSocket(mFixture->mpPath("stale")));
        Communication server(new ZNRLocalCommunication("stale"));
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeAutomatic));
        QCOMPARE(server->mpGetRole(), int(ZNRLocalCommunicationRoleServer));
        // The connect fails and listening fails because the file exists. The file is then found
        // dead and removed, the second connect fails and listening succeeds.
        QCOMPARE(mRecorder->mpMessages(),
                 QStringList({kCouldNotConnect, kListenFailed, kCouldNotCreate, kAttemptRemove, kRemoved,
                              kCouldNotConnect, kListening, kServerCreated}));
        Communication client(new ZNRLocalCommunication("stale"));
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    }

    // A name whose server still listens is never removed.
    void liveNameIsKept()
    {
        Communication owner(new ZNRLocalCommunication("live"));
        QVERIFY(owner->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        // The inode is recorded to prove later that the live server's file was not replaced.
        const ino_t inode = LocalServerFixture::mpInode(mFixture->mpPath("live"));
        mRecorder->mItems.clear();
        Communication intruder(new ZNRLocalCommunication("live"));
        QVERIFY(!intruder->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QCOMPARE(intruder->mpGetRole(), int(ZNRLocalCommunicationRoleNone));
        // The refusal to remove appears twice during the intruder's single failed start, and no
        // removal is ever attempted.
        QCOMPARE(mRecorder->mpMessages().count(kNotRemoved), 2);
        QVERIFY(!mRecorder->mpMessages().contains(kAttemptRemove));
        // Same inode: the intruder left the existing file in place.
        QCOMPARE(LocalServerFixture::mpInode(mFixture->mpPath("live")), inode);
        Communication client(new ZNRLocalCommunication("live"));
        QVERIFY(client->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    }

    // No private folder: the start is refused with an Error line and nothing is created.
    void unsafeFolderIsRefused()
    {
        PrivateTemporaryDir cache;
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        // With no runtime folder set, the server folder comes from the cache folder, which points
        // at a fresh temporary folder here.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        const QString folder = gpCacheServerFolder(cache.path());
        QVERIFY(QDir().mkdir(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        Communication communication(new ZNRLocalCommunication("refused"));
        const bool started = communication->mpStartCommunication(ZNRLocalCommunicationModeAutomatic);
        // The environment is restored before any check, because a failing QVERIFY returns early
        // and would leave XDG_CACHE_HOME changed for later tests.
        if (oldCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", oldCache);
        QVERIFY(!started);
        QCOMPARE(communication->mpGetRole(), int(ZNRLocalCommunicationRoleNone));
        // Exactly one Error-level line, naming the offending folder.
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError),
                 QStringList{QString("[ZNRLocalCommunication::mpStartCommunication] No safe place for "
                                     "server <<refused>>: Folder <<%1>> is not a private folder of this "
                                     "user. Not started.")
                                 .arg(folder)});
        // No socket file may be created in the refused folder.
        QVERIFY(!QFileInfo::exists(folder + "/refused"));
    }

private:
    // A server under the name (left in aServer, owned by the caller) and client peers in
    // mPeers, all counted by the server; aServer stays null on failure.
    void mpStartServerWithPeers(const QString &acName, int aPeers, ZNRLocalCommunication *&aServer)
    {
        auto *server = new ZNRLocalCommunication(acName);
        // A failing QVERIFY returns from this helper only, leaving aServer null, so every caller
        // checks it.
        QVERIFY(server->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        QSignalSpy count(server, &ZNRLocalCommunication::sgNumberOfConnectionsChanged);
        for (int i = 0; i < aPeers; ++i) {
            // Shared pointers, so the peers live until cleanup clears mPeers.
            mPeers << QSharedPointer<ZNRLocalCommunication>::create(acName);
            QVERIFY(mPeers.last()->mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
        }
        // Waits until the server has counted every peer before handing it back.
        QTRY_COMPARE(count.size(), aPeers);
        aServer = server;
    }

    QVector<QSharedPointer<ZNRLocalCommunication>> mPeers;
    QScopedPointer<LocalServerFixture> mFixture;
    LogRecorder *mRecorder = nullptr;
};

// Only local sockets are involved, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestZNRLocalCommunication)
#include "tst_znrlocalcommunication.moc"
