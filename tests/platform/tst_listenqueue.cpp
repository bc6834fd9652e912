#include "ListenQueue.h"
#include "SystemListenLimit.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The room a listening socket has for connections waiting to be accepted (TCP_INFO's
// tcpi_sacked on a listening socket); -1 when it cannot be read.
int gpQueueLength(int aListening)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(aListening, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return -1;
    return int(info.tcpi_sacked);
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
    void listeningSocket()
    {
        const int configured = gpSystemListenLimit();
        if (configured < 0)
            QSKIP("net.core.somaxconn cannot be read");
        const int listening = gpListeningSocket(50);
        QVERIFY(listening >= 0);
        QCOMPARE(gpQueueLength(listening), 50);
        QCOMPARE(gpListenWithSystemQueue(listening), QString());
        QCOMPARE(gpQueueLength(listening), configured);
        ::close(listening);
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
