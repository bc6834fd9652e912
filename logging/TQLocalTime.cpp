#include "TQLocalTime.h"

#include <charconv>

namespace {

qint64 gpSecondOf(qint64 aMsSinceEpoch)
{
    // Rounded down, also before the epoch.
    return aMsSinceEpoch >= 0 ? aMsSinceEpoch / 1000 : -((-aMsSinceEpoch + 999) / 1000);
}

} // namespace

const std::tm &TQLocalSecond::mpAt(qint64 aMsSinceEpoch)
{
    const qint64 second = gpSecondOf(aMsSinceEpoch);
    if (!mKnown || second != mSecond) {
        const std::time_t time = std::time_t(second);
        if (!localtime_r(&time, &mLocal))
            mLocal = std::tm{};
        mSecond = second;
        mKnown = true;
    }
    return mLocal;
}

int TQLocalSecond::mpMilliseconds(qint64 aMsSinceEpoch)
{
    return int(aMsSinceEpoch - gpSecondOf(aMsSinceEpoch) * 1000);
}

bool TQLocalSecond::mpIsNewSecond(qint64 aMsSinceEpoch) const
{
    return !mKnown || gpSecondOf(aMsSinceEpoch) != mSecond;
}

void gpAppendDigits(QByteArray &aOut, int aValue, int aWidth)
{
    char digits[16];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, aValue);
    const int length = int(result.ptr - digits);
    for (int i = length; i < aWidth; ++i)
        aOut += '0';
    aOut.append(digits, length);
}

void gpAppendUnsigned(QByteArray &aOut, quint64 aValue)
{
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, aValue);
    aOut.append(digits, int(result.ptr - digits));
}

void gpAppendHex(QByteArray &aOut, quint64 aValue)
{
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, aValue, 16);
    aOut.append(digits, int(result.ptr - digits));
}
