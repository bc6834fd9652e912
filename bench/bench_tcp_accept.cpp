// Accepted connections per second over loopback, client and server in one event loop:
// - HandshakeAccept: a ZNRNetworkConnection connects and announces its descriptor; the
//   ZNRConnectionServer waits for it and hands the connection to a handler, which closes it.
// - PlainAcceptAndClose: a QTcpSocket connects; a QTcpServer accepts and closes at once.
// - ClosedConnectionsWorkedOff: 1,200 clients connect and close before a ZNRConnectionServer
//   takes any in, and one more connects behind them and announces its descriptor; then the
//   process may keep only 64 descriptors open. The server takes the closed connections in a few
//   dozen at a time, running out of descriptors after each batch: the time they take to work
//   off, until the last client is handed over (a single iteration, of seconds).
// One iteration ends when the client has seen its connection closed by the server.
#include "ClosedClients.h"
#include "DescriptorLimit.h"
#include "ListenQueue.h"
#include "ZNRConnectionHandler.h"
#include "ZNRConnectionServer.h"
#include "ZNRNetworkConnection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {
class ClosingHandler : public ZNRConnectionHandler
{
public:
    bool mpHandleIncomingConnection(ZNRNetworkConnection *apConnection, QString) override
    {
        apConnection->deleteLater(); // closes the socket
        return true;
    }
};

// Runs the event loop until the client reports its connection closed.
template <typename Client, typename Signal>
void gpRunUntil(Client *apClient, Signal aSignal)
{
    QEventLoop loop;
    QObject::connect(apClient, aSignal, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_HandshakeAccept(benchmark::State &state)
{
    ZNRConnectionServer server;
    ClosingHandler handler;
    server.mpAddHandler(&handler);
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    for (auto _ : state) {
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), server.serverPort(),
                                    QStringLiteral("bench-viewer"));
        client.mpConnectToHost();
        gpRunUntil(&client, &ZNRNetworkConnection::sgDisconnected);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainAcceptAndClose(benchmark::State &state)
{
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen");
        return;
    }
    for (auto _ : state) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        gpRunUntil(&client, &QTcpSocket::disconnected);
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr int kClosedClients = 1200;
constexpr rlim_t kDescriptorLimit = 64;

void BM_ClosedConnectionsWorkedOff(benchmark::State &state)
{
    if (gpSystemListenQueueLength() <= kClosedClients) {
        state.SkipWithError("the system queues fewer connections than there are clients");
        return;
    }
    for (auto _ : state) {
        ZNRConnectionServer server;
        ClosingHandler handler;
        server.mpAddHandler(&handler);
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            state.SkipWithError("cannot listen");
            break;
        }
        const QString error = gpConnectAndClose(server.serverPort(), kClosedClients);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), server.serverPort(),
                                    QStringLiteral("bench-viewer"));
        client.mpConnectToHost();
        const DescriptorLimit limit(kDescriptorLimit);
        const auto start = std::chrono::steady_clock::now();
        gpRunUntil(&client, &ZNRNetworkConnection::sgDisconnected);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
}

BENCHMARK(BM_HandshakeAccept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAcceptAndClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClosedConnectionsWorkedOff)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
