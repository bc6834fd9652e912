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
    rusage lUsage{};
    getrusage(RUSAGE_SELF, &lUsage);
    return lUsage.ru_minflt + lUsage.ru_majflt;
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
        CountingListener &lReceiver = mRoundTrip ? mClientListener : mServerListener;
        const int lBlocks = mRoundTrip ? 1 : gpBatch(mPayload.size());
        const long lTarget = lReceiver.mCount + lBlocks;
        for (int i = 0; i < lBlocks; ++i)
            mClient->mpSendBlock(mPayload, 0);
        gpWaitFor([&]() { return lReceiver.mCount >= lTarget; });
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
            qint64 lAvailable = mSocket->bytesAvailable();
            if (!mInBody) {
                if (lAvailable < 4)
                    return;
                uchar lHeader[4];
                mSocket->read(reinterpret_cast<char *>(lHeader), 4);
                lAvailable -= 4;
                mSize = (int(lHeader[0]) << 24) | (int(lHeader[1]) << 16) | (int(lHeader[2]) << 8)
                    | lHeader[3];
                if (mSize > int(mBuffer.size()))
                    mBuffer.resize(size_t(mSize));
                mRead = 0;
                mInBody = true;
            }
            const qint64 lWanted = qMin<qint64>(mSize - mRead, lAvailable);
            if (lWanted > 0)
                mRead += int(qMax<qint64>(mSocket->read(mBuffer.data() + mRead, lWanted), 0));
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
        long &lReceived = mRoundTrip ? mClientCount : mServerCount;
        const int lBlocks = mRoundTrip ? 1 : gpBatch(mPayload.size());
        const long lTarget = lReceived + lBlocks;
        for (int i = 0; i < lBlocks; ++i)
            mpSend(mClient, mPayload, &mSendBuffer);
        gpWaitFor([&]() { return lReceived >= lTarget; });
    }

private:
    static void mpSend(QTcpSocket &aSocket, const QByteArray &acPayload, QByteArray *apBuffer)
    {
        if (!apBuffer->isDetached())
            *apBuffer = QByteArray();
        const quint32 lSize = quint32(acPayload.size());
        apBuffer->resize(4 + acPayload.size());
        char *lData = apBuffer->data();
        lData[0] = char(lSize >> 24);
        lData[1] = char(lSize >> 16);
        lData[2] = char(lSize >> 8);
        lData[3] = char(lSize);
        std::memcpy(lData + 4, acPayload.constData(), lSize);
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
    Figure *lFigures[2] = {apOurs, apPeer};
    std::vector<double> lSeconds[2];
    long lFaults[2] = {0, 0};
    for (int lRound = 0; lRound < aRounds; ++lRound) {
        ZnrSide lOurs(aSize, aRoundTrip);
        RawSide lPeer(aSize, aRoundTrip);
        Side *lSides[2] = {&lOurs, &lPeer};
        // Who goes first changes from round to round.
        for (int t = 0; t < 2; ++t) {
            const int s = (lRound & 1) ? 1 - t : t;
            if (!lSides[s]->mpOpen())
                return false;
            lSides[s]->mpIterate();
            const long lFaultsBefore = gpPageFaults();
            QElapsedTimer lTimer;
            lTimer.start();
            for (int i = 0; i < aIterations; ++i)
                lSides[s]->mpIterate();
            lSeconds[s].push_back(double(lTimer.nsecsElapsed()) / 1e9 / aIterations);
            lFaults[s] += gpPageFaults() - lFaultsBefore;
        }
    }
    for (int s = 0; s < 2; ++s) {
        lFigures[s]->mMedianSeconds = gpMedian(lSeconds[s]);
        lFigures[s]->mFaultsPerIteration = double(lFaults[s]) / (double(aIterations) * aRounds);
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
    for (int lSize : {64, 64 * 1024, 1024 * 1024, int(kZNRMaxBlockSize)}) {
        const qint64 lBytesPerIteration = qint64(gpBatch(lSize)) * lSize;
        const int lIterations = int(qMax<qint64>(8, kBytesPerRound / lBytesPerIteration));
        Figure lOursFigure, lPeerFigure;
        if (!gpCompare(lSize, false, lIterations, aRounds, &lOursFigure, &lPeerFigure)) {
            std::printf("no loopback connection\n");
            return 1;
        }
        const double lOursRate = double(lBytesPerIteration) / lOursFigure.mMedianSeconds / 1e6;
        const double lPeerRate = double(lBytesPerIteration) / lPeerFigure.mMedianSeconds / 1e6;
        const QByteArray lLabel = (lSize < 1024 ? QString("%1 B blocks").arg(lSize)
                                   : lSize < (1 << 20) ? QString("%1 KiB blocks").arg(lSize / 1024)
                                                       : QString("%1 MiB blocks").arg(lSize >> 20))
                                      .toLatin1();
        gpPrintRow(lLabel.constData(), lOursRate, lOursFigure.mFaultsPerIteration, lPeerRate,
                   lPeerFigure.mFaultsPerIteration, "MB/s", lOursRate / lPeerRate,
                   lOursRate / lPeerRate >= kThroughputGoal, ">= 0.80");
    }
    Figure lOursFigure, lPeerFigure;
    if (!gpCompare(kRoundTripSize, true, kRoundTripsPerRound, aRounds, &lOursFigure, &lPeerFigure))
        return 1;
    const double lRatio = lOursFigure.mMedianSeconds / lPeerFigure.mMedianSeconds;
    gpPrintRow("64 B round trip", lOursFigure.mMedianSeconds * 1e6, lOursFigure.mFaultsPerIteration,
               lPeerFigure.mMedianSeconds * 1e6, lPeerFigure.mFaultsPerIteration, "us", lRatio,
               lRatio <= kRoundTripGoal, "<= 1.10");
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
    QCoreApplication lApplication(argc, argv);
    const int lRounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 7;
    return gpRun(lRounds);
}
