// Feeds arbitrary bytes, in arbitrary pieces, to the message-stream reader and compares what
// it emits with a plain sequential frame parser.
#include "BufferDevice.h"
#include "ZNRMessageStream.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {
// The expected result: the text of each complete frame, and the count of zero-length frames, which
// the stream must report as errors.
struct Parsed {
    QStringList messages;
    int zeroBlocks = 0;
};

Parsed gpReferenceParse(const QByteArray &acBytes)
{
    Parsed parsed;
    int at = 0;
    while (acBytes.size() - at >= 2) {
        // A frame is a two-byte big-endian length followed by that many UTF-8 bytes. For example,
        // bytes 01 02 give a length of 258.
        const int length = quint8(acBytes[at]) * 256 + quint8(acBytes[at + 1]);
        if (length == 0) {
            ++parsed.zeroBlocks;
            at += 2;
            continue;
        }
        // An incomplete trailing frame ends the parse and yields no message.
        if (acBytes.size() - at - 2 < length)
            break;
        parsed.messages << QString::fromUtf8(acBytes.constData() + at + 2, length);
        at += 2 + length;
    }
    return parsed;
}

// Creates one application for the whole process on the first call, because the stream needs an
// event loop.
QCoreApplication *gpApplication()
{
    static int argc = 1;
    static char name[] = "fuzz_messagestream";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return &application;
}

// Runs the event loop until the reader's zero-delay re-runs have nothing left to do.
void gpDrain(BufferDevice &aDevice)
{
    int unchanged = 0;
    // Stops after three passes in a row leave mIncoming the same size.
    while (unchanged < 3) {
        const int before = aDevice.mIncoming.size();
        QCoreApplication::processEvents();
        unchanged = aDevice.mIncoming.size() == before ? unchanged + 1 : 0;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    gpApplication();
    if (aSize < 1)
        return 0;
    // The first byte sets the largest piece, from 1 to 1 + 255 * 16 = 4081 bytes, and also seeds
    // the generator.
    const unsigned maxPiece = 1u + aData[0] * 16u;
    const QByteArray bytes(reinterpret_cast<const char *>(aData + 1), int(aSize - 1));

    BufferDevice device;
    auto *stream = new ZNRMessageStream(&device);
    QStringList messages;
    int errors = 0;
    QObject::connect(stream, &ZNRMessageStream::sgMessageReceived,
                     [&messages](const QString &acMessage) { messages << acMessage; });
    QObject::connect(stream, &ZNRMessageStream::sgErrorEncountered, [&errors] { ++errors; });
    stream->mpStartListening(false);

    quint32 state = aData[0] * 2654435761u + 1u;
    for (int at = 0; at < bytes.size();) {
        // A linear congruential step. Its bits choose each piece size and whether to drain after
        // it, so the same input always splits the same way.
        state = state * 1664525u + 1013904223u;
        const int piece = int(1 + (state >> 8) % maxPiece);
        device.mpFeed(bytes.mid(at, piece));
        at += piece;
        if (state & 0x80000000u)
            gpDrain(device);
    }
    gpDrain(device);

    const Parsed expected = gpReferenceParse(bytes);
    if (messages != expected.messages || errors != expected.zeroBlocks)
        std::abort();
    // Drained: no whole frame is said to wait, and the reader does not keep turning.
    if (stream->mpHasWholeFrameWaiting() || !QAbstractEventDispatcher::instance()->registeredTimers(stream).isEmpty())
        std::abort();
    return 0;
}
