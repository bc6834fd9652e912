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
    ZNRBlockReader reader(aTyped, "fuzz");
    reader.mpSetAllocateFunction(&gpSmallAllocation);
    BufferSource source;
    RecordingSink sink;
    source.mpLoad(acStream);
    size_t piece = 0;
    while (source.mpHeldBack() > 0) {
        source.mpExpose(aPieceCount == 0 ? acStream.size() : 1 + apPieces[piece++ % aPieceCount]);
        if (!reader.mpReadAvailable(&source, &sink))
            abort();
    }
    if (reader.mpIsBlockInProgress() && reader.mpGetBytesRead() >= reader.mpGetBlockSize())
        abort();
    return {sink.mBlocks, sink.mErrors, reader.mpGetReceivedByteCount(), source.mpPending()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *apData, size_t aSize)
{
    if (aSize < 2)
        return 0;
    const bool typed = apData[0] & 1;
    const size_t pieceCount = apData[1] % 16;
    if (aSize < 2 + pieceCount)
        return 0;
    const uint8_t *pieces = apData + 2;
    const QByteArray stream(reinterpret_cast<const char *>(apData + 2 + pieceCount),
                             int(aSize - 2 - pieceCount));
    const Run whole = gpDecode(typed, stream, nullptr, 0);
    const Run split = gpDecode(typed, stream, pieces, pieceCount);
    if (whole.mBlocks != split.mBlocks || whole.mErrors != split.mErrors
        || whole.mReceived != split.mReceived || whole.mPending != split.mPending)
        abort();
    // Every byte is taken, except a partial header.
    if (whole.mReceived + quint64(whole.mPending) != quint64(stream.size())
        || whole.mPending >= (typed ? 5 : 4))
        abort();
    for (const auto &block : whole.mBlocks) {
        if (block.first.isEmpty() || (!typed && block.second != 0))
            abort();
    }
    return 0;
}
