// The block reader fed arbitrary bytes: whole, and again in pieces of sizes taken from the input.
// Both runs must report the same blocks and failures, and consume the same bytes.
#include "../framework/BlockTestSupport.h"
#include "ZNRBlockReader.h"

#include <cstdint>
#include <cstdlib>

namespace {
struct Run
{
    QList<QPair<QByteArray, quint8>> mBlocks;
    QStringList mErrors;
    quint64 mReceived = 0;
    int mPending = 0;
};

// Only small buffers: the fuzzer should find framing faults, not the machine's memory limit.
void *gpSmallAllocation(std::size_t aSize)
{
    return aSize > 65536 ? nullptr : std::malloc(aSize);
}

Run gpDecode(bool aTyped, const QByteArray &acStream, const uint8_t *apPieces, size_t aPieceCount)
{
    ZNRBlockReader lReader(aTyped, "fuzz");
    lReader.mpSetAllocateFunction(&gpSmallAllocation);
    BufferSource lSource;
    RecordingSink lSink;
    lSource.mpLoad(acStream);
    size_t lPiece = 0;
    while (lSource.mpHeldBack() > 0) {
        lSource.mpExpose(aPieceCount == 0 ? acStream.size() : 1 + apPieces[lPiece++ % aPieceCount]);
        if (!lReader.mpReadAvailable(&lSource, &lSink))
            abort();
    }
    if (lReader.mpIsBlockInProgress() && lReader.mpGetBytesRead() >= lReader.mpGetBlockSize())
        abort();
    return {lSink.mBlocks, lSink.mErrors, lReader.mpGetReceivedByteCount(), lSource.mpPending()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *apData, size_t aSize)
{
    if (aSize < 2)
        return 0;
    const bool lTyped = apData[0] & 1;
    const size_t lPieceCount = apData[1] % 16;
    if (aSize < 2 + lPieceCount)
        return 0;
    const uint8_t *lPieces = apData + 2;
    const QByteArray lStream(reinterpret_cast<const char *>(apData + 2 + lPieceCount),
                             int(aSize - 2 - lPieceCount));
    const Run lWhole = gpDecode(lTyped, lStream, nullptr, 0);
    const Run lSplit = gpDecode(lTyped, lStream, lPieces, lPieceCount);
    if (lWhole.mBlocks != lSplit.mBlocks || lWhole.mErrors != lSplit.mErrors
        || lWhole.mReceived != lSplit.mReceived || lWhole.mPending != lSplit.mPending)
        abort();
    // Every byte is taken, except a partial header.
    if (lWhole.mReceived + quint64(lWhole.mPending) != quint64(lStream.size())
        || lWhole.mPending >= (lTyped ? 5 : 4))
        abort();
    for (const auto &lBlock : lWhole.mBlocks) {
        if (lBlock.first.isEmpty() || (!lTyped && lBlock.second != 0))
            abort();
    }
    return 0;
}
