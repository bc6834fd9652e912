// Block throughput over loopback TCP (64 B, 64 KiB, 1 MiB, 5 MiB blocks) and the 64-byte round
// trip: ZNRConnection over ZNRNetworkConnection, beside a raw QTcpSocket with the same framing
// and a plain POSIX socket loop.
#include "BlockListener.h"
#include "LoopbackPair.h"
#include "ZNRBlockReader.h"
#include "ZNRConnection.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int kRoundTripSize = 64;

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

struct BlockPair
{
    LoopbackPair mPair;
    CountingListener mClientListener;
    CountingListener mServerListener;
    std::unique_ptr<ZNRConnection> mClient;
    std::unique_ptr<ZNRConnection> mServer;

    bool mpOpen()
    {
        if (!mPair.mpOpen())
            return false;
        mClient = std::make_unique<ZNRConnection>(mPair.mClient.get(), &mClientListener, false, "client");
        mServer = std::make_unique<ZNRConnection>(mPair.mServer.get(), &mServerListener, false, "server");
        return true;
    }
};

void BM_ZNRConnectionThroughput(benchmark::State &aState)
{
    const int lSize = int(aState.range(0));
    BlockPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    const QByteArray lPayload(lSize, 'b');
    const int lBatch = gpBatch(lSize);
    for (auto lUnused : aState) {
        (void)lUnused;
        const long lTarget = lPair.mServerListener.mCount + lBatch;
        for (int i = 0; i < lBatch; ++i)
            lPair.mClient->mpSendBlock(lPayload, 0);
        gpWaitFor([&]() { return lPair.mServerListener.mCount >= lTarget; });
    }
    aState.SetBytesProcessed(int64_t(aState.iterations()) * lBatch * lSize);
}

void BM_ZNRConnectionRoundTrip(benchmark::State &aState)
{
    BlockPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    lPair.mServerListener.mEcho = true;
    const QByteArray lPayload(kRoundTripSize, 'r');
    for (auto lUnused : aState) {
        (void)lUnused;
        const long lTarget = lPair.mClientListener.mCount + 1;
        lPair.mClient->mpSendBlock(lPayload, 0);
        gpWaitFor([&]() { return lPair.mClientListener.mCount >= lTarget; });
    }
}

// ---- raw QTcpSocket, same framing --------------------------------------------------------------

// Reads untyped blocks off a socket, as the block reader does, without its checks.
class RawReader
{
public:
    explicit RawReader(QTcpSocket *apSocket) : mSocket(apSocket) {}
    // Returns the blocks completed by this call.
    QList<QByteArray> mpRead()
    {
        QList<QByteArray> lBlocks;
        for (;;) {
            if (!mInBody) {
                if (mSocket->bytesAvailable() < 4)
                    return lBlocks;
                uchar lHeader[4];
                mSocket->read(reinterpret_cast<char *>(lHeader), 4);
                mBlock.resize(int((quint32(lHeader[0]) << 24) | (quint32(lHeader[1]) << 16)
                                  | (quint32(lHeader[2]) << 8) | lHeader[3]));
                mRead = 0;
                mInBody = true;
            }
            const qint64 lCount = mSocket->read(mBlock.data() + mRead, mBlock.size() - mRead);
            mRead += int(qMax<qint64>(lCount, 0));
            if (mRead < mBlock.size())
                return lBlocks;
            mInBody = false;
            lBlocks.append(QByteArray(mBlock.constData(), mBlock.size()));
        }
    }

private:
    QTcpSocket *mSocket;
    QByteArray mBlock;
    int mRead = 0;
    bool mInBody = false;
};

struct RawPair
{
    QTcpServer mListener;
    QTcpSocket mClient;
    QTcpSocket *mServer = nullptr;

    bool mpOpen()
    {
        if (!mListener.listen(QHostAddress(QHostAddress::LocalHost)))
            return false;
        mClient.connectToHost(QHostAddress(QHostAddress::LocalHost), mListener.serverPort());
        if (!mClient.waitForConnected(5000) || !mListener.waitForNewConnection(5000))
            return false;
        mClient.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        mServer = mListener.nextPendingConnection();
        return true;
    }
};

void BM_RawQTcpSocketThroughput(benchmark::State &aState)
{
    const int lSize = int(aState.range(0));
    RawPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    RawReader lReader(lPair.mServer);
    long lReceived = 0;
    QObject::connect(lPair.mServer, &QTcpSocket::readyRead,
                     [&]() { lReceived += lReader.mpRead().size(); });
    const QByteArray lBlock = gpEncodeBlock(QByteArray(lSize, 'b'), false, 0);
    const int lBatch = gpBatch(lSize);
    for (auto lUnused : aState) {
        (void)lUnused;
        const long lTarget = lReceived + lBatch;
        for (int i = 0; i < lBatch; ++i)
            lPair.mClient.write(lBlock);
        gpWaitFor([&]() { return lReceived >= lTarget; });
    }
    aState.SetBytesProcessed(int64_t(aState.iterations()) * lBatch * lSize);
}

void BM_RawQTcpSocketRoundTrip(benchmark::State &aState)
{
    RawPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    RawReader lServerReader(lPair.mServer);
    RawReader lClientReader(&lPair.mClient);
    long lReceived = 0;
    QObject::connect(lPair.mServer, &QTcpSocket::readyRead, [&]() {
        for (const QByteArray &lBlock : lServerReader.mpRead())
            lPair.mServer->write(gpEncodeBlock(lBlock, false, 0));
    });
    QObject::connect(&lPair.mClient, &QTcpSocket::readyRead,
                     [&]() { lReceived += lClientReader.mpRead().size(); });
    const QByteArray lBlock = gpEncodeBlock(QByteArray(kRoundTripSize, 'r'), false, 0);
    for (auto lUnused : aState) {
        (void)lUnused;
        const long lTarget = lReceived + 1;
        lPair.mClient.write(lBlock);
        gpWaitFor([&]() { return lReceived >= lTarget; });
    }
}

// ---- plain POSIX sockets -----------------------------------------------------------------------

bool gpSendAll(int aSocket, const char *apData, size_t aSize)
{
    while (aSize > 0) {
        const ssize_t lSent = ::send(aSocket, apData, aSize, MSG_NOSIGNAL);
        if (lSent <= 0)
            return false;
        apData += lSent;
        aSize -= size_t(lSent);
    }
    return true;
}

bool gpReceiveAll(int aSocket, char *apData, size_t aSize)
{
    while (aSize > 0) {
        const ssize_t lReceived = ::recv(aSocket, apData, aSize, 0);
        if (lReceived <= 0)
            return false;
        apData += lReceived;
        aSize -= size_t(lReceived);
    }
    return true;
}

// Reads one untyped block into aBlock.
bool gpReceiveBlock(int aSocket, std::vector<char> &aBlock)
{
    uchar lHeader[4];
    if (!gpReceiveAll(aSocket, reinterpret_cast<char *>(lHeader), 4))
        return false;
    aBlock.resize((size_t(lHeader[0]) << 24) | (size_t(lHeader[1]) << 16)
                  | (size_t(lHeader[2]) << 8) | lHeader[3]);
    return gpReceiveAll(aSocket, aBlock.data(), aBlock.size());
}

struct PosixPair
{
    int mClient = -1;
    int mServer = -1;

    bool mpOpen()
    {
        const int lListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t lLength = sizeof lAddress;
        if (::bind(lListener, reinterpret_cast<sockaddr *>(&lAddress), lLength) != 0
            || ::listen(lListener, 1) != 0
            || ::getsockname(lListener, reinterpret_cast<sockaddr *>(&lAddress), &lLength) != 0) {
            ::close(lListener);
            return false;
        }
        mClient = ::socket(AF_INET, SOCK_STREAM, 0);
        const int lOne = 1;
        ::setsockopt(mClient, IPPROTO_TCP, TCP_NODELAY, &lOne, sizeof lOne);
        const bool lOk = ::connect(mClient, reinterpret_cast<sockaddr *>(&lAddress), lLength) == 0;
        mServer = lOk ? ::accept(lListener, nullptr, nullptr) : -1;
        ::close(lListener);
        return mServer >= 0;
    }
    ~PosixPair()
    {
        if (mClient >= 0)
            ::close(mClient);
        if (mServer >= 0)
            ::close(mServer);
    }
};

void BM_PosixThroughput(benchmark::State &aState)
{
    const int lSize = int(aState.range(0));
    PosixPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    const QByteArray lBlock = gpEncodeBlock(QByteArray(lSize, 'b'), false, 0);
    const int lBatch = gpBatch(lSize);
    std::vector<char> lReceived;
    for (auto lUnused : aState) {
        (void)lUnused;
        std::thread lSender([&]() {
            for (int i = 0; i < lBatch; ++i)
                gpSendAll(lPair.mClient, lBlock.constData(), size_t(lBlock.size()));
        });
        for (int i = 0; i < lBatch; ++i)
            gpReceiveBlock(lPair.mServer, lReceived);
        lSender.join();
    }
    aState.SetBytesProcessed(int64_t(aState.iterations()) * lBatch * lSize);
}

// Both ends in this thread, as in the Qt variants: 64 bytes fit the socket buffers.
void BM_PosixRoundTrip(benchmark::State &aState)
{
    PosixPair lPair;
    if (!lPair.mpOpen())
        return aState.SkipWithError("no loopback connection");
    const int lOne = 1;
    ::setsockopt(lPair.mServer, IPPROTO_TCP, TCP_NODELAY, &lOne, sizeof lOne);
    const QByteArray lBlock = gpEncodeBlock(QByteArray(kRoundTripSize, 'r'), false, 0);
    std::vector<char> lReceived;
    QByteArray lEcho;
    for (auto lUnused : aState) {
        (void)lUnused;
        gpSendAll(lPair.mClient, lBlock.constData(), size_t(lBlock.size()));
        gpReceiveBlock(lPair.mServer, lReceived);
        gpEncodeBlock(QByteArray::fromRawData(lReceived.data(), int(lReceived.size())), false, 0, &lEcho);
        gpSendAll(lPair.mServer, lEcho.constData(), size_t(lEcho.size()));
        gpReceiveBlock(lPair.mClient, lReceived);
    }
}

void gpSizes(benchmark::internal::Benchmark *apBenchmark)
{
    for (int lSize : {64, 64 * 1024, 1024 * 1024, int(kZNRMaxBlockSize)})
        apBenchmark->Arg(lSize);
    apBenchmark->Unit(benchmark::kMicrosecond)->UseRealTime();
}
} // namespace

BENCHMARK(BM_ZNRConnectionThroughput)->Apply(gpSizes);
BENCHMARK(BM_RawQTcpSocketThroughput)->Apply(gpSizes);
BENCHMARK(BM_PosixThroughput)->Apply(gpSizes);
BENCHMARK(BM_ZNRConnectionRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawQTcpSocketRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PosixRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication lApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
