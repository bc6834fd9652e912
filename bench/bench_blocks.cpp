// Block throughput over loopback TCP (64 B, 64 KiB, 1 MiB, 5 MiB blocks) and the 64-byte round
// trip: ZNRConnection over ZNRNetworkConnection, beside a raw QTcpSocket peer that does the same
// work. The raw peer builds every block it sends (header and payload copied into a send buffer
// it keeps while the socket does not share it, written through the byte-array overload), and
// reads as the block reader does (the header in one read, the body straight into a kept buffer,
// each block copied out and handed to a callback).
//
// The two sides take turns, round after round (who goes first changes every round, and every
// round has new connections), and each figure is the median of its rounds; a round moves 128 MiB. Left to itself, glibc's allocator
// hands freed memory back to the system (heap trimming, and mmap for large blocks), and the side
// that runs after the other then takes a page-fault storm at every iteration: over ten faults an
// iteration at 64 B, hundreds at 1 MiB, which halved the figure of whichever side it hit. So the
// bench keeps freed memory in the process, for both sides alike; the page faults per iteration
// (one iteration: a batch of about a megabyte, or one round trip) printed beside each figure show
// what is left.
//   bench_blocks [rounds]     7 rounds by default
#include "BlockListener.h"
#include "LoopbackPair.h"
#include "ZNRBlockReader.h"
#include "ZNRConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {
constexpr int kRoundTripSize = 64;
constexpr qint64 kBytesPerRound = qint64(128) << 20;
constexpr int kRoundTripsPerRound = 20000;
constexpr double kThroughputGoal = 0.8;
constexpr double kRoundTripGoal = 1.1;

// Blocks sent per iteration: at least about a megabyte's worth.
int gpBatch(int aSize)
{
    return qMax(1, (1 << 20) / aSize);
}

void gpWaitFor(const std::function<bool()> &acDone)
{
    while (!acDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

long gpPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// What one side does: an iteration (one batch, or one round trip), repeated by the harness.
class Side
{
public:
    virtual ~Side() = default;
    virtual bool mpOpen() = 0;
    virtual void mpIterate() = 0;
};

// ---- ZNRConnection -------------------------------------------------------------------------

class CountingListener : public RecordingListener
{
public:
    void mpBlockReceived(ZNRConnection *apConnection, const QByteArray &aBlock, quint8 aType) override
    {
        ++mCount;
        if (mEcho)
            apConnection->mpSendBlock(aBlock, aType);
    }
    long mCount = 0;
    bool mEcho = false;
};

class ZnrSide : public Side
{
public:
    ZnrSide(int aSize, bool aRoundTrip) : mPayload(aSize, 'b'), mRoundTrip(aRoundTrip) {}

    bool mpOpen() override
    {
        if (!mPair.mpOpen())
            return false;
        mClient = std::make_unique<ZNRConnection>(mPair.mClient.get(), &mClientListener, false, "client");
        mServer = std::make_unique<ZNRConnection>(mPair.mServer.get(), &mServerListener, false, "server");
        mServerListener.mEcho = mRoundTrip;
        return true;
    }

    void mpIterate() override
    {
        CountingListener &receiver = mRoundTrip ? mClientListener : mServerListener;
        const int blocks = mRoundTrip ? 1 : gpBatch(mPayload.size());
        const long target = receiver.mCount + blocks;
        for (int i = 0; i < blocks; ++i)
            mClient->mpSendBlock(mPayload, 0);
        gpWaitFor([&]() { return receiver.mCount >= target; });
    }

private:
    QByteArray mPayload;
    bool mRoundTrip;
    LoopbackPair mPair;
    CountingListener mClientListener;
    CountingListener mServerListener;
    std::unique_ptr<ZNRConnection> mClient;
    std::unique_ptr<ZNRConnection> mServer;
};

// ---- raw QTcpSocket, same framing, same work --------------------------------------------------

// Reads untyped blocks off a socket as the block reader does, without its checks and clocks.
class RawReader
{
public:
    RawReader(QTcpSocket *apSocket, std::function<void(const QByteArray &)> aOnBlock)
        : mSocket(apSocket), mOnBlock(std::move(aOnBlock))
    {
        QObject::connect(apSocket, &QTcpSocket::readyRead, [this]() { mpRead(); });
    }

private:
    void mpRead()
    {
        for (;;) {
            qint64 available = mSocket->bytesAvailable();
            if (!mInBody) {
                if (available < 4)
                    return;
                uchar header[4];
                mSocket->read(reinterpret_cast<char *>(header), 4);
                available -= 4;
                mSize = (int(header[0]) << 24) | (int(header[1]) << 16) | (int(header[2]) << 8)
                    | header[3];
                if (mSize > int(mBuffer.size()))
                    mBuffer.resize(size_t(mSize));
                mRead = 0;
                mInBody = true;
            }
            const qint64 wanted = qMin<qint64>(mSize - mRead, available);
            if (wanted > 0)
                mRead += int(qMax<qint64>(mSocket->read(mBuffer.data() + mRead, wanted), 0));
            if (mRead < mSize)
                return;
            mInBody = false;
            mOnBlock(QByteArray(mBuffer.data(), mSize));
        }
    }

    QTcpSocket *mSocket;
    std::function<void(const QByteArray &)> mOnBlock;
    std::vector<char> mBuffer;
    int mSize = 0;
    int mRead = 0;
    bool mInBody = false;
};

class RawSide : public Side
{
public:
    RawSide(int aSize, bool aRoundTrip) : mPayload(aSize, 'b'), mRoundTrip(aRoundTrip) {}

    bool mpOpen() override
    {
        if (!mListener.listen(QHostAddress(QHostAddress::LocalHost)))
            return false;
        mClient.connectToHost(QHostAddress(QHostAddress::LocalHost), mListener.serverPort());
        if (!mClient.waitForConnected(5000) || !mListener.waitForNewConnection(5000))
            return false;
        mClient.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        mServer = mListener.nextPendingConnection();
        mServerReader = std::make_unique<RawReader>(mServer, [this](const QByteArray &acBlock) {
            ++mServerCount;
            if (mRoundTrip)
                mpSend(*mServer, acBlock, &mEchoBuffer);
        });
        mClientReader = std::make_unique<RawReader>(&mClient, [this](const QByteArray &) { ++mClientCount; });
        return true;
    }

    void mpIterate() override
    {
        long &received = mRoundTrip ? mClientCount : mServerCount;
        const int blocks = mRoundTrip ? 1 : gpBatch(mPayload.size());
        const long target = received + blocks;
        for (int i = 0; i < blocks; ++i)
            mpSend(mClient, mPayload, &mSendBuffer);
        gpWaitFor([&]() { return received >= target; });
    }

private:
    static void mpSend(QTcpSocket &aSocket, const QByteArray &acPayload, QByteArray *apBuffer)
    {
        if (!apBuffer->isDetached())
            *apBuffer = QByteArray();
        const quint32 size = quint32(acPayload.size());
        apBuffer->resize(4 + acPayload.size());
        char *data = apBuffer->data();
        data[0] = char(size >> 24);
        data[1] = char(size >> 16);
        data[2] = char(size >> 8);
        data[3] = char(size);
        std::memcpy(data + 4, acPayload.constData(), size);
        aSocket.write(*apBuffer);
    }

    QByteArray mPayload;
    QByteArray mSendBuffer;
    QByteArray mEchoBuffer;
    bool mRoundTrip;
    QTcpServer mListener;
    QTcpSocket mClient;
    QTcpSocket *mServer = nullptr;
    std::unique_ptr<RawReader> mServerReader;
    std::unique_ptr<RawReader> mClientReader;
    long mServerCount = 0;
    long mClientCount = 0;
};

// ---- harness ---------------------------------------------------------------------------------

struct Figure
{
    double mMedianSeconds = 0; // per iteration
    double mFaultsPerIteration = 0;
};

double gpMedian(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues.empty() ? 0 : aValues[aValues.size() / 2];
}

// Runs both sides in turns, aRounds rounds each. Every round opens new connections (and
// warms them up with one iteration), so that what the kernel made of one connection's buffers
// does not decide every round of one side.
bool gpCompare(int aSize, bool aRoundTrip, int aIterations, int aRounds, Figure *apOurs, Figure *apPeer)
{
    Figure *figures[2] = {apOurs, apPeer};
    std::vector<double> seconds[2];
    long faults[2] = {0, 0};
    for (int round = 0; round < aRounds; ++round) {
        ZnrSide ours(aSize, aRoundTrip);
        RawSide peer(aSize, aRoundTrip);
        Side *sides[2] = {&ours, &peer};
        // Who goes first changes from round to round.
        for (int t = 0; t < 2; ++t) {
            const int s = (round & 1) ? 1 - t : t;
            if (!sides[s]->mpOpen())
                return false;
            sides[s]->mpIterate();
            const long faultsBefore = gpPageFaults();
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < aIterations; ++i)
                sides[s]->mpIterate();
            seconds[s].push_back(double(timer.nsecsElapsed()) / 1e9 / aIterations);
            faults[s] += gpPageFaults() - faultsBefore;
        }
    }
    for (int s = 0; s < 2; ++s) {
        figures[s]->mMedianSeconds = gpMedian(seconds[s]);
        figures[s]->mFaultsPerIteration = double(faults[s]) / (double(aIterations) * aRounds);
    }
    return true;
}

void gpPrintRow(const char *apLabel, double aOurs, double aOursFaults, double aPeer, double aPeerFaults,
                const char *apUnit, double aRatio, bool aMet, const char *apGoal)
{
    std::printf("%-18s %10.1f %-5s %9.2f   %10.1f %-5s %9.2f   %6.2f  %s %s\n", apLabel, aOurs, apUnit,
                aOursFaults, aPeer, apUnit, aPeerFaults, aRatio, apGoal, aMet ? "met" : "MISSED");
    std::fflush(stdout);
}

int gpRun(int aRounds)
{
    std::printf("%-18s %16s %9s   %16s %9s   %6s  %s\n", "", "ZNRConnection", "faults/it",
                "raw QTcpSocket", "faults/it", "ratio", "goal");
    for (int size : {64, 64 * 1024, 1024 * 1024, int(kZNRMaxBlockSize)}) {
        const qint64 bytesPerIteration = qint64(gpBatch(size)) * size;
        const int iterations = int(qMax<qint64>(8, kBytesPerRound / bytesPerIteration));
        Figure oursFigure, peerFigure;
        if (!gpCompare(size, false, iterations, aRounds, &oursFigure, &peerFigure)) {
            std::printf("no loopback connection\n");
            return 1;
        }
        const double oursRate = double(bytesPerIteration) / oursFigure.mMedianSeconds / 1e6;
        const double peerRate = double(bytesPerIteration) / peerFigure.mMedianSeconds / 1e6;
        const QByteArray label = (size < 1024 ? QString("%1 B blocks").arg(size)
                                   : size < (1 << 20) ? QString("%1 KiB blocks").arg(size / 1024)
                                                       : QString("%1 MiB blocks").arg(size >> 20))
                                      .toLatin1();
        gpPrintRow(label.constData(), oursRate, oursFigure.mFaultsPerIteration, peerRate,
                   peerFigure.mFaultsPerIteration, "MB/s", oursRate / peerRate,
                   oursRate / peerRate >= kThroughputGoal, ">= 0.80");
    }
    Figure oursFigure, peerFigure;
    if (!gpCompare(kRoundTripSize, true, kRoundTripsPerRound, aRounds, &oursFigure, &peerFigure))
        return 1;
    const double ratio = oursFigure.mMedianSeconds / peerFigure.mMedianSeconds;
    gpPrintRow("64 B round trip", oursFigure.mMedianSeconds * 1e6, oursFigure.mFaultsPerIteration,
               peerFigure.mMedianSeconds * 1e6, peerFigure.mFaultsPerIteration, "us", ratio,
               ratio <= kRoundTripGoal, "<= 1.10");
    std::printf("ratio: ZNRConnection / raw peer, medians of %d rounds (throughput: above 1 is "
                "faster; round trip: above 1 is slower)\n",
                aRounds);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    // Freed memory stays with the process, for both sides alike (see above).
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    return gpRun(rounds);
}
