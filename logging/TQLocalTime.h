#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The local date and time of an instant, as the log sinks write it. The conversion to local
// time runs once per second of the instants asked for; within that second only the
// milliseconds change. The time zone is the one the C library last read (Qt has it read again
// at each local-time conversion of its own).
class TQLocalSecond
{
public:
    // The local time of the second that holds the instant (milliseconds since the epoch).
    const std::tm &mpAt(qint64 aMsSinceEpoch);
    // The milliseconds within that second, 0 to 999.
    static int mpMilliseconds(qint64 aMsSinceEpoch);
    // True once the second that holds the instant differs from the one asked for last.
    bool mpIsNewSecond(qint64 aMsSinceEpoch) const;

private:
    qint64 mSecond = 0;
    bool mKnown = false;
    std::tm mLocal{};
};

// The two layouts of a local date and time that the sinks write.
enum class TQDateLayout {
    DayFirst, // "dd.MM.yyyy hh:mm:ss", the log file's
    YearFirst // "yyyy-MM-ddThh:mm:ss", the console's
};

// Appends the local date and time of a second in the given layout.
void gpAppendLocalDateTime(QByteArray &aOut, const std::tm &acLocal, TQDateLayout aLayout);
// Appends aValue in decimal, padded with zeros to at least aWidth digits (aValue >= 0).
void gpAppendDigits(QByteArray &aOut, int aValue, int aWidth);
// Appends aValue in decimal without padding.
void gpAppendUnsigned(QByteArray &aOut, quint64 aValue);
// Appends aValue in lower-case hexadecimal without prefix or padding.
void gpAppendHex(QByteArray &aOut, quint64 aValue);
