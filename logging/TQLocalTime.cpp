/*
 * Turns millisecond instants into local calendar fields and appends them as fixed-width text.
 * TQLocalSecond caches the broken-down local time of one second. mpIsNewSecond tells a caller when
 * its cached text must be rebuilt, and mpAt refills the cache only on a new second. The gpAppend
 * functions write digits with std::to_chars straight into a QByteArray, with no locale involved.
 */
#include "TQLocalTime.h"

#include <QDateTime>

#include <charconv>

namespace {

qint64 gpSecondOf(qint64 aMsSinceEpoch)
{
    // Rounded down, also before the epoch.
    return aMsSinceEpoch >= 0 ? aMsSinceEpoch / 1000 : -((-aMsSinceEpoch + 999) / 1000);
}

// Before 1970 Qt works out local time in a way of its own; its answer is the one written.
void gpFillFromQt(std::tm &aLocal, qint64 aSecond)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(aSecond, Qt::LocalTime);
    aLocal = std::tm{};
    aLocal.tm_year = local.date().year() - 1900;
    aLocal.tm_mon = local.date().month() - 1;
    aLocal.tm_mday = local.date().day();
    aLocal.tm_hour = local.time().hour();
    aLocal.tm_min = local.time().minute();
    aLocal.tm_sec = local.time().second();
}

} // namespace

const std::tm &TQLocalSecond::mpAt(qint64 aMsSinceEpoch)
{
    const qint64 second = gpSecondOf(aMsSinceEpoch);
    if (!mKnown || second != mSecond) {
        const std::time_t time = std::time_t(second);
        // localtime_r is used only for seconds from the epoch on; earlier seconds, and any second
        // it cannot convert, go to Qt.
        if (second < 0 || !localtime_r(&time, &mLocal))
            gpFillFromQt(mLocal, second);
        mSecond = second;
        mKnown = true;
    }
    return mLocal;
}

int TQLocalSecond::mpMilliseconds(qint64 aMsSinceEpoch)
{
    // Because the second is rounded down, the result stays within 0 to 999: -1 ms gives -1 - (-1 ×
    // 1000) = 999.
    return int(aMsSinceEpoch - gpSecondOf(aMsSinceEpoch) * 1000);
}

bool TQLocalSecond::mpIsNewSecond(qint64 aMsSinceEpoch) const
{
    return !mKnown || gpSecondOf(aMsSinceEpoch) != mSecond;
}

void gpAppendLocalDateTime(QByteArray &aOut, const std::tm &acLocal, TQDateLayout aLayout)
{
    const bool dayFirst = aLayout == TQDateLayout::DayFirst;
    const char dateSeparator = dayFirst ? '.' : '-';
    gpAppendDigits(aOut, dayFirst ? acLocal.tm_mday : acLocal.tm_year + 1900, dayFirst ? 2 : 4);
    aOut += dateSeparator;
    gpAppendDigits(aOut, acLocal.tm_mon + 1, 2);
    aOut += dateSeparator;
    gpAppendDigits(aOut, dayFirst ? acLocal.tm_year + 1900 : acLocal.tm_mday, dayFirst ? 4 : 2);
    aOut += dayFirst ? ' ' : 'T';
    gpAppendDigits(aOut, acLocal.tm_hour, 2);
    aOut += ':';
    gpAppendDigits(aOut, acLocal.tm_min, 2);
    aOut += ':';
    gpAppendDigits(aOut, acLocal.tm_sec, 2);
}

void gpAppendDigits(QByteArray &aOut, int aValue, int aWidth)
{
    char digits[16];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof digits, aValue);
    const int length = int(result.ptr - digits);
    // A zero goes first for each digit the value is short of the width, so 7 at width 3 becomes
    // "007"; a longer number is not cut.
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
