#include "TQLoggerFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringView>

namespace {

constexpr int kUtf8Mib = 106;

} // namespace

TQLoggerFile::TQLoggerFile(const QString &acFileName, int aLevel, quint32 aSizeLimitKb,
                           quint32 aBackupCount, bool aAppend)
    : TQLoggerObserver(aLevel, QStringLiteral("Observer Thread")),
      mFileName(acFileName),
      // In 64 bits: a limit of 4 GB or more must not wrap round to a small one.
      mSizeLimit(qint64(aSizeLimitKb) * 1024),
      mBackupCount(aBackupCount),
      mCodec(QTextCodec::codecForLocale())
{
    const QString name = acFileName.isNull()
                             ? "tqlogger" + QDateTime::currentDateTime().toString("hh_mm_ss") + ".log"
                             : acFileName;
    mFile = new QFile(name, this);
    mFile->open(aAppend ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
    mFileInfo = std::make_unique<QFileInfo>(*mFile);
    mFolder = mFileInfo->absolutePath();
    mBaseName = mFileInfo->baseName();
    mSuffix = mFileInfo->completeSuffix();
    mName = "Observer Thread for " + mBaseName;
    mpReadEnvironment();
    mValid = mFile->isWritable() && mFileInfo->isWritable();
    mWriting = mValid;
    if (mWriting && (!aAppend || mFileInfo->size() == 0))
        mpWriteHeader();
}

TQLoggerFile::~TQLoggerFile() = default;

// Any environment entry whose name begins with "tq_simple_logging", in any case and with any
// value, selects the short line format.
void TQLoggerFile::mpReadEnvironment()
{
    for (const QString &entry : QProcess::systemEnvironment()) {
        if (entry.toLower().startsWith(QLatin1String("tq_simple_logging"))) {
            mShortFormat = true;
            return;
        }
    }
}

void TQLoggerFile::mpSlotInitialize() {}

void TQLoggerFile::mpSlotLogEvent(const TQLoggerItem &logitem)
{
    if (!mValid || !gpLogLevelPasses(logitem.mpGetLevel(), mpGetLevel()))
        return;
    QMutexLocker locker(&mMutex);
    if (!mFileInfo) // finalised already
        return;
    if (mClassFilter && !mpClassPasses(logitem.mpGetClassId()))
        return;
    mpCheckFileSize();
    if (!mWriting) // the live file could not be made again
        return;
    mpFormatLine(logitem);
    mpWriteLine();
}

void TQLoggerFile::mpSlotFinalize()
{
    QMutexLocker locker(&mMutex);
    mWriting = false;
    mFileInfo.reset();
    mFile->close();
}

bool TQLoggerFile::mpClassPasses(qint64 aClassId) const
{
    if (!mExcludedClassIds.isEmpty() && mExcludedClassIds.contains(aClassId))
        return false;
    return mIncludedClassIds.isEmpty() || mIncludedClassIds.contains(aClassId);
}

// Text in the locale's encoding. Log text is mostly ASCII, which a UTF-8 locale takes as it is.
void TQLoggerFile::mpAppendText(QStringView aText)
{
    if (mCodec && mCodec->mibEnum() != kUtf8Mib) {
        mLine += mCodec->fromUnicode(aText.data(), int(aText.size()), &mCodecState);
        return;
    }
    const int start = mLine.size();
    const int length = int(aText.size());
    mLine.resize(start + length);
    char *out = mLine.data() + start;
    int i = 0;
    for (; i < length && aText[i].unicode() < 0x80; ++i)
        out[i] = char(aText[i].unicode());
    if (i < length) {
        mLine.resize(start + i);
        mLine += aText.mid(i).toUtf8();
    }
}

// The line of an item into the line buffer, which keeps its room from one line to the next.
void TQLoggerFile::mpFormatLine(const TQLoggerItem &acItem)
{
    mLine.resize(0);
    mLine += gpLogLevelFileName(acItem.mpGetLevel());
    if (!mShortFormat) {
        mLine += "\t: Class ";
        gpAppendHex(mLine, quint64(acItem.mpGetClassId()));
        mLine += "\t: PID ";
        gpAppendUnsigned(mLine, quint64(acItem.mpGetThreadId()));
        mLine += "\t: PName ";
        const QString threadName = acItem.mpGetThreadName();
        if (threadName.isEmpty())
            mLine += "Unknown";
        else
            mpAppendText(threadName);
        mpAppendTimestamp(acItem.mpGetTimestampMs());
    } else {
        mLine += "\t: ";
    }
    mpAppendText(acItem.mpGetMessage());
    mLine += "\r\n";
}

// "\t: dd.MM.yyyy hh:mm:ss.zzz\t: " in local time; nothing at all for an item without a
// timestamp.
void TQLoggerFile::mpAppendTimestamp(qint64 aMs)
{
    if (aMs == TQLoggerItemData::kNoTimestamp)
        return;
    if (mSecond.mpIsNewSecond(aMs)) {
        mSecondText = "\t: ";
        gpAppendLocalDateTime(mSecondText, mSecond.mpAt(aMs), TQDateLayout::DayFirst);
        mSecondText += '.';
    }
    mLine += mSecondText;
    gpAppendDigits(mLine, TQLocalSecond::mpMilliseconds(aMs), 3);
    mLine += "\t: ";
}

// One write to the system for the whole line, done before this returns.
void TQLoggerFile::mpWriteLine()
{
    mFile->write(mLine);
    mFile->flush();
}

void TQLoggerFile::mpWriteHeader()
{
    mLine.resize(0);
    mLine += "===== Log format: ";
    mpAppendText(QString::number(2.0, 'f', 1));
    mLine += " Log file started on ";
    mpAppendText(QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
    mLine += " =====\r\n";
    mpWriteLine();
}

QString TQLoggerFile::mpBackupName(quint32 aNumber) const
{
    return QString("%1/%2_%3.%4").arg(mFolder, mBaseName, QString::number(aNumber), mSuffix);
}

// The size limit, tested before each item line: a file over the limit starts a new log. With
// backups, the full log (ending with two status lines) becomes backup 1 and the older backups
// move up one number; the live file is emptied only once backup 1 holds all of it. The backups
// move once per new log: when backup 1 cannot be written, the next items only try that again.
// A live file deleted under the writer has nothing left to back up; it is made again by name.
void TQLoggerFile::mpCheckFileSize()
{
    if (!mFile->isOpen()) {
        mpReopenLiveFile();
        return;
    }
    if (mSizeLimit == 0 || mFile->size() <= mSizeLimit)
        return;
    if (!QFile::exists(mFile->fileName())) {
        mpReopenLiveFile();
        return;
    }
    if (mBackupCount == 0) {
        mpStartNewLog();
        return;
    }
    if (!mBackupsShifted) {
        mpShiftBackups();
        mBackupsShifted = true;
    }
    const qint64 logSize = mFile->size();
    mLine = "Status:\t------------------------------------------------\r\n"
            "Status:\tMaximum file size reached (";
    gpAppendUnsigned(mLine, quint64(mSizeLimit / 1024));
    mLine += " kB).\r\n";
    mpWriteLine();
    if (mpBackUpLiveFile()) {
        mBackupsShifted = false;
        mpStartNewLog();
    } else {
        mFile->resize(logSize); // keep every line; the next item tries again
    }
}

// Backup n-1 is copied over backup n, from the highest number down; a missing backup n-1 leaves
// backup n as it is.
void TQLoggerFile::mpShiftBackups()
{
    for (quint32 n = mBackupCount; n >= 2; --n) {
        const QString older = mpBackupName(n - 1);
        if (!QFile::exists(older))
            continue;
        const QString newer = mpBackupName(n);
        if (QFile::exists(newer))
            QFile::remove(newer);
        QFile::copy(older, newer);
    }
}

bool TQLoggerFile::mpBackUpLiveFile()
{
    const QString first = mpBackupName(1);
    if (QFile::exists(first))
        QFile::remove(first);
    return QFile::copy(mFile->fileName(), first) && QFileInfo(first).size() == mFile->size();
}

// Opens a new live file under the writer's file name, after the old one was deleted.
void TQLoggerFile::mpReopenLiveFile()
{
    mFile->close();
    mBackupsShifted = false;
    mWriting = mFile->open(QIODevice::WriteOnly | QIODevice::Append);
    if (mWriting) // otherwise the next item tries again
        mpWriteHeader();
}

// Empties the live file in place and writes a new header line; a file that cannot be emptied
// is written on after its old lines.
void TQLoggerFile::mpStartNewLog()
{
    if (mFile->resize(0))
        mpWriteHeader();
}
