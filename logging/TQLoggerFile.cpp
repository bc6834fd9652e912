#include "TQLoggerFile.h"

#include "TQLogEscape.h"
#include "TQLogFileSystem.h"
#include "TQStandardError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringView>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kUtf8Mib = 106;

// Says the first failure of a run on standard error; aSaid marks the run until it ends.
void gpSayOnce(bool &aSaid, const QString &acLine)
{
    if (aSaid)
        return;
    aSaid = true;
    gpSayOnStandardError(acLine);
}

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
    const QFileInfo info(name);
    mPath = name.isEmpty() ? name : info.absoluteFilePath();
    mFolder = info.absolutePath();
    mBaseName = info.baseName();
    mSuffix = info.completeSuffix();
    mName = "Observer Thread for " + mBaseName;
    mpReadEnvironment();
    // A file opened for writing is one this process may write: no further test is needed.
    QString reason;
    mValid = mpOpenLiveFile(!aAppend, reason);
    if (!mValid)
        gpSayOnStandardError(QString("Could not open the log file %1: %2. Nothing is logged to it.")
                                 .arg(gpQuotedPath(mPath), reason));
    else if (mHeaderPending)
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
    if (mFinalized)
        return;
    if (mClassFilter && !mpClassPasses(logitem.mpGetClassId()))
        return;
    mpCheckFileSize(logitem.mpGetTimestampMs());
    if (!mFile->isOpen() || (mHeaderPending && !mpWriteHeader()))
        return; // the line is lost, as said
    mpFormatLine(logitem);
    mpWriteLine();
}

void TQLoggerFile::mpSlotFinalize()
{
    QMutexLocker locker(&mMutex);
    mFinalized = true;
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
bool TQLoggerFile::mpWriteLine()
{
    const qint64 written = mFile->write(mLine);
    if (written == mLine.size()) {
        mWriteFailing = false;
        return true;
    }
    return mpEndFailedWrite(written);
}

// A line the system did not take whole. The rest is offered once more, which gives the reason
// why it takes no more; a piece of the line left in the file is cut off again, so that the file
// holds whole lines only.
bool TQLoggerFile::mpEndFailedWrite(qint64 aWritten)
{
    qint64 done = qMax<qint64>(aWritten, 0);
    while (done > 0 && done < mLine.size()) {
        const qint64 more = mFile->write(mLine.constData() + done, mLine.size() - done);
        if (more <= 0)
            break;
        done += more;
    }
    if (done == mLine.size()) {
        mWriteFailing = false;
        return true;
    }
    const QString reason = mFile->errorString();
    if (done > 0)
        mFile->resize(mFile->size() - done);
    mpSayWriteFailure(reason);
    return false;
}

bool TQLoggerFile::mpWriteHeader()
{
    mLine.resize(0);
    mLine += "===== Log format: ";
    mpAppendText(QString::number(2.0, 'f', 1));
    mLine += " Log file started on ";
    mpAppendText(QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss"));
    mLine += " =====\r\n";
    mHeaderPending = !mpWriteLine();
    return !mHeaderPending;
}

bool TQLoggerFile::mpWriteStatusLines()
{
    mLine = "Status:\t------------------------------------------------\r\n"
            "Status:\tMaximum file size reached (";
    gpAppendUnsigned(mLine, quint64(mSizeLimit / 1024));
    mLine += " kB).\r\n";
    return mpWriteLine();
}

QString TQLoggerFile::mpBackupName(quint32 aNumber) const
{
    return QString("%1/%2_%3.%4").arg(mFolder, mBaseName, QString::number(aNumber), mSuffix);
}

// Before each item line: a live file that is closed is opened again by name, and one over the
// size limit starts a new log. The size query also shows a live file that is no longer under its
// name (deleted or replaced), which is then opened again by name too; without a limit it is asked
// once per second of the items' time stamps, so that a line costs no further system call. Each
// step is tried once per item, so that the writer goes on by itself once the cause is gone.
void TQLoggerFile::mpCheckFileSize(qint64 aItemMs)
{
    if (!mFile->isOpen()) {
        mpReopenLiveFile();
        return;
    }
    if (mSizeLimit == 0) {
        const qint64 second = aItemMs / 1000;
        if (aItemMs == TQLoggerItemData::kNoTimestamp || second == mLinkCheckSecond)
            return;
        mLinkCheckSecond = second;
    }
    struct stat info {};
    if (::fstat(mFile->handle(), &info) != 0)
        return;
    if (info.st_nlink == 0) { // deleted or replaced under the writer
        mpReopenLiveFile();
        return;
    }
    if (mSizeLimit == 0 || info.st_size <= mSizeLimit)
        return;
    if (mBackupCount == 0)
        mpStartNewLog();
    else
        mpRotate(info.st_size);
}

// The full log, ending with two status lines, becomes backup 1 after the older backups moved up.
// Files are renamed, never copied. The status lines, the one step that needs room, are written
// first, and only once every move is found possible; a rotation that cannot complete changes no
// file: the live file keeps its lines, every backup stays where it was, and the next item tries
// again.
void TQLoggerFile::mpRotate(qint64 aLogSize)
{
    if (!gpNameIsOpenFile(mPath, mFile->handle())) {
        mpReopenLiveFile();
        return;
    }
    const QStringList chain = mpRotationChain();
    if (!mpChainCanMove(chain))
        return;
    const bool writesStatusLines = !mStatusLinesLeft;
    if (writesStatusLines && !mpWriteStatusLines())
        return;
    if (mpMoveChain(chain)) {
        mRotationFailing = false;
        mTakeBackFailing = false;
        mpReopenLiveFile();
        return;
    }
    // The status lines go again with the next try. Ones that cannot be cut off (a file that
    // only takes appends) stay where the limit was reached, and no later try writes them again.
    if (writesStatusLines && !mFile->resize(aLogSize))
        mStatusLinesLeft = true;
}

// The names a rotation moves along, each file to the name before it: the backups from the first
// free number (or the last one) down to 1, then the live file. So the backups below the first
// free number move up one each, and when every number is taken the last backup's content goes.
QStringList TQLoggerFile::mpRotationChain() const
{
    quint32 top = 1;
    while (top < mBackupCount && gpNameIsTaken(mpBackupName(top)))
        ++top;
    QStringList chain;
    for (quint32 n = top; n >= 1; --n)
        chain << mpBackupName(n);
    return chain << mPath;
}

// Whether every move of the chain can be made, asked before any is made: something in the way
// (a folder under a backup's name) stops the rotation before it changes a file.
bool TQLoggerFile::mpChainCanMove(const QStringList &acChain)
{
    QString reason;
    for (int i = 1; i < acChain.size(); ++i) {
        if (!gpCanMoveRegularFile(acChain[i], acChain[i - 1], reason)) {
            mpSayMoveFailure(acChain[i], acChain[i - 1], reason);
            return false;
        }
    }
    return true;
}

// Makes the moves of the chain in turn. A move that fails all the same (a file the system
// keeps from being renamed) stops the chain, and the moves made are taken back, last first, so
// that every file is where it was.
bool TQLoggerFile::mpMoveChain(const QStringList &acChain)
{
    QString aside;
    if (!mpSetOldestAside(acChain, aside))
        return false;
    int moved = 0;
    while (moved + 1 < acChain.size() && mpMove(acChain[moved + 1], acChain[moved]))
        ++moved;
    if (moved + 1 < acChain.size()) {
        mpTakeBack(acChain, moved, aside);
        return false;
    }
    mpRemoveAside(aside);
    return true;
}

// With every number taken (the chain's first name holds a file), the first move would put the
// next backup over the oldest one before the moves that can still fail are made. So the oldest
// one first goes aside, under a name of its own, and is removed only once the whole chain has
// moved. One move alone needs no such step: it either replaces the backup or leaves it.
bool TQLoggerFile::mpSetOldestAside(const QStringList &acChain, QString &aAside)
{
    if (acChain.size() <= 2)
        return true;
    QString reason;
    if (gpMoveAside(acChain.first(), aAside, reason))
        return true;
    mpSayRotationFailure(
        QString("%1 could not be set aside: %2").arg(gpQuotedPath(acChain.first()), reason));
    return false;
}

// Takes back the first aMoved moves of the chain, last first, and puts the oldest backup back
// under its name. A move that cannot be taken back stops there and leaves a gap in the numbers,
// never a file over another; the oldest backup then stays under the name it was set aside to.
void TQLoggerFile::mpTakeBack(const QStringList &acChain, int aMoved, const QString &acAside)
{
    QString reason;
    while (aMoved > 0 && gpMoveRegularFile(acChain[aMoved - 1], acChain[aMoved], reason))
        --aMoved;
    if (aMoved > 0)
        mpSayTakeBackFailure(acChain[aMoved - 1], acChain[aMoved], reason, acAside);
    else if (!acAside.isEmpty() && !gpMoveBack(acAside, acChain.first(), reason))
        mpSayTakeBackFailure(acAside, acChain.first(), reason, QString());
}

void TQLoggerFile::mpRemoveAside(const QString &acAside)
{
    QString reason;
    if (!acAside.isEmpty() && !gpRemoveFile(acAside, reason))
        gpSayOnStandardError(QString("Could not remove %1, the oldest backup of the log file %2 "
                                     "before its rotation: %3.")
                                 .arg(gpQuotedPath(acAside), gpQuotedPath(mPath), reason));
}

bool TQLoggerFile::mpMove(const QString &acFrom, const QString &acTo)
{
    QString reason;
    if (gpMoveRegularFile(acFrom, acTo, reason))
        return true;
    mpSayMoveFailure(acFrom, acTo, reason);
    return false;
}

// Without backups: the live file is emptied in place and starts a new log.
void TQLoggerFile::mpStartNewLog()
{
    if (mFile->resize(0)) {
        mRotationFailing = false;
        mHeaderPending = true;
    } else {
        mpSayRotationFailure("it could not be emptied: " + mFile->errorString());
    }
}

// Opens the live file by name; a new or emptied one is a new log, which starts with its header.
bool TQLoggerFile::mpOpenLiveFile(bool aEmpty, QString &aReason)
{
    qint64 size = 0;
    const int descriptor = gpOpenRegularFile(mPath, aEmpty, size, aReason);
    if (descriptor < 0)
        return false;
    if (!mFile->open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle)) {
        aReason = mFile->errorString();
        ::close(descriptor);
        return false;
    }
    mHeaderPending = size == 0;
    mStatusLinesLeft = false;
    return true;
}

// The live file again, under the writer's file name, after a rotation or after it went away.
void TQLoggerFile::mpReopenLiveFile()
{
    mFile->close();
    QString reason;
    if (!mpOpenLiveFile(false, reason))
        mpSayWriteFailure(reason);
}

void TQLoggerFile::mpSayWriteFailure(const QString &acReason)
{
    gpSayOnce(mWriteFailing, QString("Could not write to the log file %1: %2. Lines are lost until "
                                     "it can be written again.")
                                 .arg(gpQuotedPath(mPath), acReason));
}

void TQLoggerFile::mpSayRotationFailure(const QString &acWhat)
{
    gpSayOnce(mRotationFailing, QString("Could not rotate the log file %1: %2. The log file grows "
                                        "past its size limit until it can.")
                                    .arg(gpQuotedPath(mPath), acWhat));
}

void TQLoggerFile::mpSayMoveFailure(const QString &acFrom, const QString &acTo, const QString &acReason)
{
    mpSayRotationFailure(QString("%1 could not be moved to %2: %3")
                             .arg(gpQuotedPath(acFrom), gpQuotedPath(acTo), acReason));
}

void TQLoggerFile::mpSayTakeBackFailure(const QString &acFrom, const QString &acTo,
                                        const QString &acReason, const QString &acAside)
{
    QString line =
        QString("Could not take back a failed rotation of the log file %1: %2 could not be moved "
                "back to %3: %4. The backup numbers have a gap there until a rotation completes.")
            .arg(gpQuotedPath(mPath), gpQuotedPath(acFrom), gpQuotedPath(acTo), acReason);
    if (!acAside.isEmpty())
        line += QString(" The oldest backup stays as %1.").arg(gpQuotedPath(acAside));
    gpSayOnce(mTakeBackFailing, line);
}
