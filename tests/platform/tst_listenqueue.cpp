#include "ListenQueue.h"
#include "PrivateNamespace.h"
#include "SystemListenLimit.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {
// A TCP socket listening on 127.0.0.1 at a free port with room for aQueue connections; -1 when
// it could not be made.
int gpListeningSocket(int aQueue)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening >= 0
        && (::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(listening, aQueue) != 0)) {
        ::close(listening);
        return -1;
    }
    return listening;
}

// A socket listening with room for 50 connections, given the system's queue: what the calling
// thread's network namespace allows, and the queues the socket had before and after.
struct ListenedWithSystemQueue
{
    int configured = -1; // net.core.somaxconn
    int before = -1;
    int after = -1;
    QString error; // of gpListenWithSystemQueue, or that no socket could listen
};

ListenedWithSystemQueue gpListenWithSystemQueueOnce()
{
    ListenedWithSystemQueue listened;
    listened.configured = gpSystemListenLimit();
    const int listening = gpListeningSocket(50);
    if (listening < 0) {
        listened.error = QStringLiteral("no listening socket: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return listened;
    }
    listened.before = gpListenQueueLength(listening);
    listened.error = gpListenWithSystemQueue(listening);
    listened.after = gpListenQueueLength(listening);
    ::close(listening);
    return listened;
}

// The same in a private network namespace whose net.core.somaxconn is aLimit, entered by a
// thread of its own (the test's own threads stay where they are); what refused it in apRefused.
ListenedWithSystemQueue gpListenInPrivateNetworkNamespace(int aLimit, QString *apRefused)
{
    ListenedWithSystemQueue listened;
    std::thread([&listened, aLimit, apRefused] {
        if (!gpEnterPrivateNetworkNamespace()) {
            *apRefused = QStringLiteral("no private network namespace: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const QString error = gpSetSystemListenLimit(aLimit);
        if (!error.isEmpty()) {
            *apRefused = QStringLiteral("net.core.somaxconn cannot be set in a private network "
                                        "namespace: %1")
                             .arg(error);
            return;
        }
        listened = gpListenWithSystemQueueOnce();
    }).join();
    return listened;
}
} // namespace

class TestListenQueue : public QObject
{
    Q_OBJECT

private slots:
    // SOMAXCONN, or net.core.somaxconn where that is larger.
    void systemLength()
    {
        const int configured = gpSystemListenLimit();
        QCOMPARE(gpSystemListenQueueLength(), qMax(configured, SOMAXCONN));
    }

    // A listening socket gets the system's queue; the system cuts it down to net.core.somaxconn.
    // Where that exceeds SOMAXCONN (set in a private network namespace, root only: the setting
    // is one of each namespace), the socket gets all of it.
    void listeningSocket_data()
    {
        QTest::addColumn<int>("privateLimit"); // 0: this system's namespace, as it is
        QTest::newRow("this system's setting") << 0;
        QTest::newRow("net.core.somaxconn above SOMAXCONN") << 8192;
    }
    void listeningSocket()
    {
        QFETCH(int, privateLimit);
        if (privateLimit > 0 && ::geteuid() != 0)
            QSKIP("needs root for a private network namespace");
        QString refused;
        const ListenedWithSystemQueue listened =
            privateLimit > 0 ? gpListenInPrivateNetworkNamespace(privateLimit, &refused)
                             : gpListenWithSystemQueueOnce();
        if (!refused.isEmpty())
            QSKIP(qPrintable(refused));
        if (listened.configured < 0)
            QSKIP("net.core.somaxconn cannot be read");
        if (privateLimit > 0) {
            QVERIFY(privateLimit > SOMAXCONN);
            QCOMPARE(listened.configured, privateLimit);
        }
        QCOMPARE(listened.error, QString());
        QCOMPARE(listened.before, 50);
        QCOMPARE(listened.after, listened.configured);
    }

    // What cannot listen says why.
    void cannotListen_data()
    {
        QTest::addColumn<int>("type"); // a socket type, or 0 for a pipe, -1 for no descriptor
        QTest::addColumn<QString>("error");
        QTest::newRow("no descriptor") << -1 << QString::fromLocal8Bit(std::strerror(EBADF));
        QTest::newRow("a pipe") << 0 << QString::fromLocal8Bit(std::strerror(ENOTSOCK));
        QTest::newRow("a datagram socket") << int(SOCK_DGRAM) << QString::fromLocal8Bit(std::strerror(EOPNOTSUPP));
    }
    void cannotListen()
    {
        QFETCH(int, type);
        QFETCH(QString, error);
        int descriptors[2] = {-1, -1};
        if (type == 0)
            QCOMPARE(::pipe(descriptors), 0);
        else if (type > 0)
            descriptors[0] = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        QVERIFY(type < 0 || descriptors[0] >= 0);
        QCOMPARE(gpListenWithSystemQueue(descriptors[0]), error);
        for (const int descriptor : descriptors) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
};

QTEST_GUILESS_MAIN(TestListenQueue)
#include "tst_listenqueue.moc"
