// Messages per second one way and round-trip latency between two processes, through
// ZNRLocalCommunication and through a plain QLocalSocket loop with the same framing.
//   bench_localcommunication                          runs everything, prints a table
//   bench_localcommunication peer <impl> <name> <mode> (started by the benchmark itself)
// The peer is a server; in mode "count" it answers "done" after each batch whose last
// message is "end", in mode "echo" it sends every message back.
#include "LocalServerLocation.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {
using Handler = std::function<void(const QString &)>;

// One side of a conversation: sends texts, hands received texts to a handler.
class Endpoint
{
public:
    virtual ~Endpoint() = default;
    virtual void mpSend(const QString &acText) = 0;
    Handler handler;
};

class ZNREndpoint : public Endpoint
{
public:
    ZNREndpoint(const QString &acName, int aMode) : mCommunication(new ZNRLocalCommunication(acName))
    {
        mCommunication->mpStartCommunication(aMode);
        QObject::connect(mCommunication.get(), &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance,
                         [this](const QString &acText) { handler(acText); });
    }
    void mpSend(const QString &acText) override { mCommunication->mpSendMessage(acText); }

private:
    std::unique_ptr<ZNRLocalCommunication> mCommunication;
};

// The same frames over a bare socket, every complete frame read at once.
class PlainEndpoint : public Endpoint
{
public:
    explicit PlainEndpoint(QLocalSocket *apSocket) : mSocket(apSocket)
    {
        QObject::connect(mSocket, &QLocalSocket::readyRead, [this] { mpRead(); });
    }
    void mpSend(const QString &acText) override
    {
        const QByteArray payload = acText.toUtf8();
        const char header[2] = {char(payload.size() >> 8), char(payload.size() & 0xff)};
        mSocket->write(header, 2);
        mSocket->write(payload);
    }

private:
    void mpRead()
    {
        for (;;) {
            if (mSocket->bytesAvailable() < 2)
                return;
            unsigned char header[2];
            mSocket->peek(reinterpret_cast<char *>(header), 2);
            const int length = header[0] * 256 + header[1];
            if (mSocket->bytesAvailable() < 2 + length)
                return;
            mSocket->read(2);
            handler(QString::fromUtf8(mSocket->read(length)));
        }
    }
    QLocalSocket *mSocket;
};

QString gpPath(const QString &acName)
{
    QString error;
    return LocalServerLocation::mpGetServerPath(acName, error);
}

std::unique_ptr<Endpoint> gpConnect(const QString &acImpl, const QString &acName)
{
    if (acImpl == "znr")
        return std::make_unique<ZNREndpoint>(acName, ZNRLocalCommunicationModeClientOnly);
    auto *socket = new QLocalSocket(qApp);
    socket->connectToServer(gpPath(acName));
    socket->waitForConnected(5000);
    return std::make_unique<PlainEndpoint>(socket);
}

// The peer process: serves one client until killed.
int gpRunPeer(const QString &acImpl, const QString &acName, const QString &acMode)
{
    std::unique_ptr<Endpoint> endpoint;
    QLocalServer server;
    const bool echo = acMode == "echo";
    auto setHandler = [&endpoint, echo] {
        endpoint->handler = [&endpoint, echo](const QString &acText) {
            if (echo)
                endpoint->mpSend(acText);
            else if (acText == "end")
                endpoint->mpSend("done");
        };
    };
    if (acImpl == "znr") {
        endpoint = std::make_unique<ZNREndpoint>(acName, ZNRLocalCommunicationModeServerOnly);
        setHandler();
    } else {
        QLocalServer::removeServer(gpPath(acName));
        server.listen(gpPath(acName));
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            endpoint = std::make_unique<PlainEndpoint>(server.nextPendingConnection());
            setHandler();
        });
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Runs the event loop until the handler has seen `aExpected` answers.
void gpAwait(Endpoint &aEndpoint, int aExpected)
{
    QEventLoop loop;
    int seen = 0;
    aEndpoint.handler = [&](const QString &) {
        if (++seen == aExpected)
            loop.quit();
    };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (seen < aExpected)
        loop.exec();
}

struct Peer {
    std::unique_ptr<QProcess> process;
    std::unique_ptr<Endpoint> endpoint;
};

Peer gpStartPeer(const QString &acImpl, const QString &acMode)
{
    static int counter = 0;
    const QString name = QString("bench_localcommunication_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    Peer peer;
    peer.process = std::make_unique<QProcess>();
    peer.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.process->start(QCoreApplication::applicationFilePath(), {"peer", acImpl, name, acMode});
    peer.process->waitForReadyRead(20000);
    peer.endpoint = gpConnect(acImpl, name);
    return peer;
}

void gpStopPeer(Peer &aPeer)
{
    aPeer.endpoint.reset();
    aPeer.process->kill();
    aPeer.process->waitForFinished(20000);
}

// Messages per second, one way: batches of `aCount` messages, each closed by "end"/"done".
double gpMessagesPerSecond(const QString &acImpl, int aBytes, int aCount)
{
    Peer peer = gpStartPeer(acImpl, "count");
    const QString text(aBytes, 'm');
    auto batch = [&] {
        for (int i = 0; i < aCount; ++i)
            peer.endpoint->mpSend(text);
        peer.endpoint->mpSend("end");
        gpAwait(*peer.endpoint, 1);
    };
    batch(); // warm-up
    QElapsedTimer timer;
    timer.start();
    batch();
    const double seconds = timer.nsecsElapsed() / 1e9;
    gpStopPeer(peer);
    return aCount / seconds;
}

// Mean round-trip time in microseconds of a message of `aBytes` sent to an echoing peer.
double gpRoundTripMicroseconds(const QString &acImpl, int aBytes, int aCount)
{
    Peer peer = gpStartPeer(acImpl, "echo");
    const QString text(aBytes, 'r');
    auto run = [&](int aTimes) {
        for (int i = 0; i < aTimes; ++i) {
            peer.endpoint->mpSend(text);
            gpAwait(*peer.endpoint, 1);
        }
    };
    run(aCount / 10); // warm-up
    QElapsedTimer timer;
    timer.start();
    run(aCount);
    const double microseconds = timer.nsecsElapsed() / 1e3 / aCount;
    gpStopPeer(peer);
    return microseconds;
}

void gpPrintRow(const char *apWhat, double aOurs, double aPlain, const char *apUnit)
{
    std::printf("%-28s %14.1f %-6s %14.1f %-6s %8.2f\n", apWhat, aOurs, apUnit, aPlain, apUnit, aOurs / aPlain);
}

int gpRunBenchmarks()
{
    std::printf("%-28s %21s %21s %8s\n", "", "ZNRLocalCommunication", "plain QLocalSocket", "ratio");
    const struct { const char *label; int bytes; int count; } oneWay[] = {
        {"one way, 4 B", 4, 100000}, {"one way, 100 B", 100, 50000}, {"one way, 64 KiB (65535 B)", 65535, 2000}};
    for (const auto &row : oneWay)
        gpPrintRow(row.label, gpMessagesPerSecond("znr", row.bytes, row.count),
                   gpMessagesPerSecond("plain", row.bytes, row.count), "msg/s");
    const struct { const char *label; int bytes; int count; } roundTrip[] = {
        {"round trip, 4 B", 4, 5000}, {"round trip, 100 B", 100, 5000}, {"round trip, 64 KiB", 65535, 500}};
    for (const auto &row : roundTrip)
        gpPrintRow(row.label, gpRoundTripMicroseconds("znr", row.bytes, row.count),
                   gpRoundTripMicroseconds("plain", row.bytes, row.count), "us");
    std::puts("ratio: ZNRLocalCommunication / plain (above 1 is more messages per second, or a longer round trip)");
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 5 && arguments[1] == "peer")
        return gpRunPeer(arguments[2], arguments[3], arguments[4]);
    return gpRunBenchmarks();
}
