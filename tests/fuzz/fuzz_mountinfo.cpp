// Feeds arbitrary bytes to the mountinfo and dev-file parsers of the Linux device platform.
#include "MountInfo.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *apData, size_t aSize)
{
    const QByteArray text(reinterpret_cast<const char *>(apData), int(aSize));
    const QVector<MountEntry> entries = gpParseMountInfo(text);
    for (const MountEntry &entry : entries) {
        if (entry.mMountPoint.isEmpty() || entry.mMountPoint.contains(QChar(0)))
            __builtin_trap();
    }
    const QByteArray decoded = gpDecodeMountInfoEscapes(text);
    if (decoded.size() > text.size())
        __builtin_trap();
    quint32 major = 0;
    quint32 minor = 0;
    gpParseMajorMinor(text, major, minor);
    return 0;
}
