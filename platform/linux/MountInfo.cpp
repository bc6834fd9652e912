/*
 * Parses /proc/self/mountinfo text into one entry per line, holding the device numbers, the
 * mounted root and the mount point. Each line is split on single blanks. The third field must be
 * major:minor, and the fourth and fifth are decoded from octal escapes and then from the system's
 * file name encoding.
 */
#include "MountInfo.h"

#include <QFile>
#include <QList>

namespace {
bool gpIsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool gpParseDecimal(const QByteArray &acText, quint32 &aValue)
{
    // More than ten digits cannot fit in 32 bits, and this limit also keeps the 64-bit accumulator
    // from overflowing.
    if (acText.isEmpty() || acText.size() > 10)
        return false;
    quint64 value = 0;
    for (const char c : acText) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint64(c - '0');
    }
    // Ten digits can still be too large: 4294967296 is refused here.
    if (value > 0xffffffffu)
        return false;
    aValue = quint32(value);
    return true;
}
} // namespace

QByteArray gpDecodeMountInfoEscapes(const QByteArray &acField)
{
    QByteArray decoded;
    decoded.reserve(acField.size());
    for (int i = 0; i < acField.size(); ++i) {
        // An escape needs three bytes after the backslash; near the end of the field, mid returns
        // fewer, and the backslash is copied unchanged.
        const QByteArray digits = acField.at(i) == '\\' ? acField.mid(i + 1, 3) : QByteArray();
        // A first digit of at most 3 keeps the value within one byte: \377 is 255.
        const bool escape = digits.size() == 3 && digits.at(0) <= '3'
            && gpIsOctalDigit(digits.at(0)) && gpIsOctalDigit(digits.at(1))
            && gpIsOctalDigit(digits.at(2));
        if (!escape) {
            decoded.append(acField.at(i));
            continue;
        }
        // \040 gives (0<<6)|(4<<3)|0 = 32, a blank.
        decoded.append(char(((digits.at(0) - '0') << 6) | ((digits.at(1) - '0') << 3)
                            | (digits.at(2) - '0')));
        // Together with the loop's ++i, this moves past the backslash and its three digits.
        i += 3;
    }
    return decoded;
}

bool gpParseMajorMinor(const QByteArray &acText, quint32 &aMajor, quint32 &aMinor)
{
    QByteArray text = acText;
    if (text.endsWith('\n'))
        text.chop(1);
    const int colon = text.indexOf(':');
    if (colon < 0)
        return false;
    // aMajor may already be written when the minor number fails to parse.
    return gpParseDecimal(text.left(colon), aMajor) && gpParseDecimal(text.mid(colon + 1), aMinor);
}

QVector<MountEntry> gpParseMountInfo(const QByteArray &acText)
{
    QVector<MountEntry> entries;
    const QList<QByteArray> lines = acText.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        MountEntry entry;
        // Blank lines, such as the one after the final newline, have fewer than five fields and
        // are skipped.
        if (fields.size() < 5 || !gpParseMajorMinor(fields.at(2), entry.mMajor, entry.mMinor))
            continue;
        const QByteArray mountPoint = gpDecodeMountInfoEscapes(fields.at(4));
        // No path holds a zero byte; one decoded from \000 would cut the name short.
        if (mountPoint.isEmpty() || mountPoint.contains('\0'))
            continue;
        entry.mRoot = QFile::decodeName(gpDecodeMountInfoEscapes(fields.at(3)));
        entry.mMountPoint = QFile::decodeName(mountPoint);
        entries.append(entry);
    }
    return entries;
}
