// Messages per second one way and round-trip latency between two processes, through
// ZNRLocalCommunication and through plain QLocalSocket peers with the same framing.
//   bench_localcommunication [<filter>]               runs every row (whose label holds the
//                                                     filter), prints the tables
//   bench_localcommunication peer <impl> <name> <mode> (started by the benchmark itself)
// The peer is a server; in mode "count" it answers "done" after each batch whose last
// message is "end", in mode "echo" it sends every message back.
//
// Implementations, the same on both sides of a run:
//   znr   ZNRLocalCommunication
//   turn  plain QLocalSocket under the rule the message stream obeys: at most one frame per
//         turn of the event loop, the next ones on a repeating zero-interval timer; bytes are
//         read as they arrive into one reused buffer. The peer the goals are measured against.
//   all   the same reader without that rule: every whole frame at each notification. For
//         information only: the message stream may not read this way.
// The three run interleaved, batch by batch, so that a busy machine slows them alike; each
// figure is the best of the timed batches. Beside each figure the receiving peer's own costs
// per message are shown (from /proc: CPU time, read and write system calls, minor page faults).
//
// The table is made twice: with glibc's allocator as it comes, and again (the benchmark runs
// itself anew) with its trim and mmap thresholds fixed at 32 MiB in every process. At 64 KiB a
// message's QString takes 128 KiB, right at the thresholds that glibc moves at run time; whether
// the heap is then grown and trimmed for every message (page faults in the cost lines) depends
// on the heap's layout more than on the code, and differs from run to run for every
// implementation. The second table compares the code without that.
#include "LocalServerLocation.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {
using Handler = std::function<void(const QString &)>;

const char *const kImpls[] = {"znr", "turn", "all"};
constexpr int kImplCount = 3;
constexpr int kTimedBatches = 3;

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

// The same frames over a bare socket, read as bytes arrive into one buffer that is reused for
// every frame; one frame per turn of the event loop, or every whole frame at once.
class PlainEndpoint : public Endpoint
{
public:
    PlainEndpoint(QLocalSocket *apSocket, bool aOneFramePerTurn)
        : mSocket(apSocket), mOneFramePerTurn(aOneFramePerTurn), mBuffer(65535, '\0')
    {
        QObject::connect(mSocket, &QLocalSocket::readyRead, [this] { mpOnReadyRead(); });
        mTimer.setInterval(0);
        QObject::connect(&mTimer, &QTimer::timeout, [this] { mpOnTurn(); });
    }
    void mpSend(const QString &acText) override
    {
        const QByteArray payload = acText.toUtf8();
        const char header[2] = {char(payload.size() >> 8), char(payload.size() & 0xff)};
        mSocket->write(header, 2);
        mSocket->write(payload);
    }

private:
    void mpOnReadyRead()
    {
        if (!mOneFramePerTurn) {
            while (mpReadFrame()) {
            }
            return;
        }
        mpOnTurn();
    }
    void mpOnTurn()
    {
        mpReadFrame();
        // Another turn only when it can make progress: a lone length byte waits for the next.
        const qint64 available = mSocket->bytesAvailable();
        if (available >= 2 || (available > 0 && mLength >= 0)) {
            if (!mTimer.isActive())
                mTimer.start();
        } else {
            mTimer.stop();
        }
    }
    // Takes what has arrived of the frame under way; true when that completed it.
    bool mpReadFrame()
    {
        if (mLength < 0) {
            if (mSocket->bytesAvailable() < 2)
                return false;
            unsigned char header[2];
            mSocket->read(reinterpret_cast<char *>(header), 2);
            mLength = header[0] * 256 + header[1];
            mFilled = 0;
        }
        const qint64 got = mSocket->read(mBuffer.data() + mFilled, mLength - mFilled);
        mFilled += int(std::max<qint64>(got, 0));
        if (mFilled < mLength)
            return false;
        const int length = mLength;
        mLength = -1;
        handler(QString::fromUtf8(mBuffer.constData(), length));
        return true;
    }

    QLocalSocket *mSocket;
    bool mOneFramePerTurn;
    QByteArray mBuffer;
    int mLength = -1;
    int mFilled = 0;
    QTimer mTimer;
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
    return std::make_unique<PlainEndpoint>(socket, acImpl == "turn");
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
            endpoint = std::make_unique<PlainEndpoint>(server.nextPendingConnection(), acImpl == "turn");
            setHandler();
        });
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// What a process has spent so far, from /proc.
struct Costs {
    double cpuMs = 0;
    double readCalls = 0;
    double writeCalls = 0;
    double minorFaults = 0;

    Costs operator-(const Costs &acOther) const
    {
        return {cpuMs - acOther.cpuMs, readCalls - acOther.readCalls, writeCalls - acOther.writeCalls,
                minorFaults - acOther.minorFaults};
    }
};

Costs gpCosts(qint64 aPid)
{
    Costs costs;
    QFile stat(QString("/proc/%1/stat").arg(aPid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name, which ends with the last ')': state is field 3.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 13) {
            costs.minorFaults = fields[7].toDouble();
            costs.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
        }
    }
    QFile io(QString("/proc/%1/io").arg(aPid));
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("syscr: "))
                costs.readCalls = line.mid(7).toDouble();
            else if (line.startsWith("syscw: "))
                costs.writeCalls = line.mid(7).toDouble();
        }
    }
    return costs;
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

// One measured figure: per message, the time and the receiving peer's costs.
struct Sample {
    double seconds = 0;
    Costs peer;
};

// Runs `aBatch` on a fresh peer of each implementation: one warm-up, then the timed batches
// in turn; keeps the fastest batch of each.
std::vector<Sample> gpMeasure(const QString &acMode, const std::function<void(Endpoint &)> &acBatch)
{
    std::vector<Peer> peers;
    for (const char *impl : kImpls)
        peers.push_back(gpStartPeer(impl, acMode));
    std::vector<Sample> best(kImplCount);
    for (int round = 0; round <= kTimedBatches; ++round) {
        for (int i = 0; i < kImplCount; ++i) {
            const qint64 pid = peers[size_t(i)].process->processId();
            const Costs before = gpCosts(pid);
            QElapsedTimer timer;
            timer.start();
            acBatch(*peers[size_t(i)].endpoint);
            const Sample sample{timer.nsecsElapsed() / 1e9, gpCosts(pid) - before};
            if (round > 0 && (best[size_t(i)].seconds == 0 || sample.seconds < best[size_t(i)].seconds))
                best[size_t(i)] = sample;
        }
    }
    for (Peer &peer : peers)
        gpStopPeer(peer);
    return best;
}

// Messages per second, one way: batches of `aCount` messages, each closed by "end"/"done".
std::vector<Sample> gpOneWay(int aBytes, int aCount)
{
    const QString text(aBytes, 'm');
    return gpMeasure("count", [&](Endpoint &aEndpoint) {
        for (int i = 0; i < aCount; ++i)
            aEndpoint.mpSend(text);
        aEndpoint.mpSend("end");
        gpAwait(aEndpoint, 1);
    });
}

// Round trips of a message of `aBytes` to an echoing peer, one after the other.
std::vector<Sample> gpRoundTrips(int aBytes, int aCount)
{
    const QString text(aBytes, 'r');
    return gpMeasure("echo", [&](Endpoint &aEndpoint) {
        for (int i = 0; i < aCount; ++i) {
            aEndpoint.mpSend(text);
            gpAwait(aEndpoint, 1);
        }
    });
}

struct Row {
    const char *label;
    int bytes;
    int count;
    bool roundTrip;
    double goal; // znr against turn: least messages/s ratio, or most round-trip ratio
};

// The figure of a sample: messages per second one way, microseconds per round trip.
double gpFigure(const Row &acRow, const Sample &acSample)
{
    return acRow.roundTrip ? acSample.seconds * 1e6 / acRow.count : acRow.count / acSample.seconds;
}

void gpPrintCosts(const Row &acRow, const std::vector<Sample> &acSamples)
{
    std::printf("    peer per message:");
    for (int i = 0; i < kImplCount; ++i) {
        const Costs &costs = acSamples[size_t(i)].peer;
        const double n = acRow.count;
        std::printf("  %s %.2f us cpu, %.2f rd, %.2f wr, %.3f flt", kImpls[i], costs.cpuMs * 1000 / n,
                    costs.readCalls / n, costs.writeCalls / n, costs.minorFaults / n);
    }
    std::printf("\n");
}

constexpr char kFixedAllocatorVariable[] = "DRAVENLOOP_BENCH_FIXED_MALLOC";

int gpRunBenchmarks(const QString &acFilter)
{
    const bool fixedAllocator = qEnvironmentVariableIsSet(kFixedAllocatorVariable);
    std::printf("== %s\n", fixedAllocator ? "glibc malloc with trim and mmap thresholds fixed at 32 MiB"
                                          : "glibc malloc as it comes");
    const Row rows[] = {
        {"one way, 4 B", 4, 100000, false, 0.8},
        {"one way, 100 B", 100, 50000, false, 0.8},
        {"one way, 64 KiB (65535 B)", 65535, 2000, false, 0.9},
        {"round trip, 4 B", 4, 5000, true, 1.1},
        {"round trip, 100 B", 100, 5000, true, 1.1},
        {"round trip, 64 KiB", 65535, 500, true, 1.1},
    };
    std::printf("%-26s %13s %13s %13s %11s %9s %6s\n", "", "znr", "plain/turn", "plain/all", "znr/turn",
                "goal", "");
    bool allMet = true;
    for (const Row &row : rows) {
        if (!QString(row.label).contains(acFilter))
            continue;
        const std::vector<Sample> samples = row.roundTrip ? gpRoundTrips(row.bytes, row.count)
                                                          : gpOneWay(row.bytes, row.count);
        const double ours = gpFigure(row, samples[0]);
        const double ratio = ours / gpFigure(row, samples[1]);
        const bool met = row.roundTrip ? ratio <= row.goal : ratio >= row.goal;
        allMet = allMet && met;
        const char *unit = row.roundTrip ? "us" : "msg/s";
        std::printf("%-26s %13.1f %13.1f %13.1f %11.2f %4s %4.2f %6s  (%s)\n", row.label, ours,
                    gpFigure(row, samples[1]), gpFigure(row, samples[2]), ratio, row.roundTrip ? "<=" : ">=",
                    row.goal, met ? "met" : "MISSED", unit);
        gpPrintCosts(row, samples);
    }
    std::puts("ratio znr/turn: messages per second (one way, higher is better) or microseconds per round trip");
    std::puts("(lower is better) of ZNRLocalCommunication against the plain one-frame-per-turn peer.");
    std::printf("goals: %s\n", allMet ? "all met" : "not all met");
    std::fflush(stdout);
    if (fixedAllocator)
        return 0;
    QProcess again;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kFixedAllocatorVariable, "1");
    environment.insert("MALLOC_TRIM_THRESHOLD_", "33554432");
    environment.insert("MALLOC_MMAP_THRESHOLD_", "33554432");
    again.setProcessEnvironment(environment);
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(QCoreApplication::applicationFilePath(), QStringList(acFilter));
    again.waitForFinished(-1);
    return again.exitCode();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 5 && arguments[1] == "peer")
        return gpRunPeer(arguments[2], arguments[3], arguments[4]);
    return gpRunBenchmarks(arguments.size() > 1 ? arguments[1] : QString());
}
