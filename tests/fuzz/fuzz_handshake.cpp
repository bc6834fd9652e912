// The accepting hand-shake on arbitrary first bytes: a peer connects over loopback, sends the
// input and closes; the connection server must settle the connection (hand it to the handler or
// delete it) without fault, and a descriptor handed over must be the input's first frame.
#include "TQLoggerModel.h"
#include "TQLoggerObserver.h"
#include "ZNRConnectionHandler.h"
#include "ZNRConnectionServer.h"
#include "ZNRNetworkConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Counts destroyed connections through their log line.
class DestroyCounter : public TQLoggerObserver
{
public:
    DestroyCounter() : TQLoggerObserver(TQLogLevelDebug, QStringLiteral("fuzz")) {}
    int destroyed = 0;

protected:
    void mpSlotInitialize() override {}
    void mpSlotLogEvent(const TQLoggerItem &logitem) override
    {
        // Adds one for each item whose message is exactly the connection destructor's line; the
        // bool converts to 0 or 1.
        destroyed += logitem.mpGetMessage()
                     == QLatin1String("[ZNRNetworkConnection::~ZNRNetworkConnection]");
    }
    void mpSlotFinalize() override {}
};

class TakingHandler : public ZNRConnectionHandler
{
public:
    // Claims the connection by returning true, then reads it out and deletes it. A connection that
    // is handed over therefore also ends in exactly one destructor line.
    bool mpHandleIncomingConnection(ZNRNetworkConnection *apConnection, QString aDescriptor) override
    {
        ++calls;
        descriptor = aDescriptor;
        apConnection->mpReadAll();
        delete apConnection;
        return true;
    }
    int calls = 0;
    QString descriptor;
};

// Built once per process. The server listens on a loopback port chosen by the system, and every
// input connects to that port.
struct Harness
{
    Harness()
    {
        counter = new DestroyCounter;
        TQLoggerModel::mpGetInstance(QString())->mpAddObserver(counter, false);
        server.mpAddHandler(&handler);
        if (!server.listen(QHostAddress::LocalHost, 0))
            std::abort();
    }
    ZNRConnectionServer server;
    TakingHandler handler;
    DestroyCounter *counter;
};

void gpFail(const char *acWhat)
{
    std::fprintf(stderr, "fuzz_handshake: %s\n", acWhat);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *apData, size_t aSize)
{
    // The statics keep the application and the harness alive across calls, because the fuzzer
    // calls this function many times in one process.
    static int argc = 1;
    static char name[] = "fuzz_handshake";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Harness harness;

    const QByteArray input(reinterpret_cast<const char *>(apData), int(aSize));
    const int destroyedBefore = harness.counter->destroyed;
    const int callsBefore = harness.handler.calls;

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, harness.server.serverPort());
    if (!peer.waitForConnected(5000))
        gpFail("cannot connect");
    peer.write(input);
    while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(5000)) {
    }
    peer.disconnectFromHost();

    // The handler deletes what it takes, so every connection ends in one destruction.
    QElapsedTimer clock;
    clock.start();
    // Spins the event loop until one more connection has been destroyed, and fails after 10
    // seconds.
    while (harness.counter->destroyed == destroyedBefore) {
        if (clock.elapsed() > 10000)
            gpFail("connection never settled");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // Delivers the events still posted, such as deferred deletions, so that a second destruction
    // would be counted before the check.
    QCoreApplication::sendPostedEvents();
    if (harness.counter->destroyed != destroyedBefore + 1)
        gpFail("connection destroyed more than once");

    const int calls = harness.handler.calls - callsBefore;
    if (calls > 1)
        gpFail("handler asked twice");
    if (calls == 1) {
        // The first two bytes are a big-endian length. For example, 00 03 followed by "abc" must
        // hand over "abc". A handover needs a nonzero length and at least that many bytes after
        // the prefix.
        const int length = aSize >= 2 ? (int(apData[0]) << 8) | int(apData[1]) : 0;
        if (length == 0 || int(aSize) < 2 + length)
            gpFail("descriptor handed over without a complete first frame");
        if (harness.handler.descriptor != QString::fromUtf8(input.constData() + 2, length))
            gpFail("descriptor is not the first frame");
    }
    return 0;
}
