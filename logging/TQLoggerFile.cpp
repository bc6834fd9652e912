#include "TQLoggerFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

namespace {

QString gpFileLevelName(int aLevel)
{
    switch (aLevel) {
    case TQLogLevelStatus: return QStringLiteral("Status");
    case TQLogLevelDebug: return QStringLiteral("Debug");
    case TQLogLevelDiag: return QStringLiteral("Diag");
    case TQLogLevelInfo: return QStringLiteral("Info");
    case TQLogLevelWarn: return QStringLiteral("Warn");
    case TQLogLevelError: return QStringLiteral("Error");
    case TQLogLevelFatal: return QStringLiteral("Fatal");
    default: return QStringLiteral("Unknown");
    }
}

} // namespace

TQLoggerFile::TQLoggerFile(const QString &acFileName, int aLevel, quint32 aSizeLimitKb,
                           quint32 aBackupCount, bool aAppend)
    : TQLoggerObserver(aLevel, QStringLiteral("Observer Thread")),
      mFileName(acFileName),
      // In 64 bits: a limit of 4 GB or more must not wrap round to a small one.
      mSizeLimit(qint64(aSizeLimitKb) * 1024),
      mBackupCount(aBackupCount)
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
    if (mValid)
        mStream = std::make_unique<QTextStream>(mFile);
    if (mStream && (!aAppend || mFileInfo->size() == 0))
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
    if (!mStream) // the live file could not be made again
        return;
    *mStream << mpFormatLine(logitem);
    mStream->flush();
}

void TQLoggerFile::mpSlotFinalize()
{
    QMutexLocker locker(&mMutex);
    mStream.reset();
    mFileInfo.reset();
    mFile->close();
}

bool TQLoggerFile::mpClassPasses(qint64 aClassId) const
{
    if (!mExcludedClassIds.isEmpty() && mExcludedClassIds.contains(aClassId))
        return false;
    return mIncludedClassIds.isEmpty() || mIncludedClassIds.contains(aClassId);
}

QString TQLoggerFile::mpFormatLine(const TQLoggerItem &acItem) const
{
    QString line = gpFileLevelName(acItem.mpGetLevel());
    if (mShortFormat)
        return line + "\t: " + acItem.mpGetMessage() + "\r\n";
    const QString threadName = acItem.mpGetThreadName();
    line += "\t: Class " + QString::number(quint64(acItem.mpGetClassId()), 16);
    line += "\t: PID " + QString::number(quint64(acItem.mpGetThreadId()));
    line += "\t: PName " + (threadName.isEmpty() ? QStringLiteral("Unknown") : threadName);
    line += acItem.mpGetTimestamp().toString("\t: dd.MM.yyyy hh:mm:ss.zzz\t: ");
    return line + acItem.mpGetMessage() + "\r\n";
}

void TQLoggerFile::mpWriteHeader()
{
    *mStream << "===== Log format: " << QString::number(2.0, 'f', 1) << " Log file started on "
             << QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss") << " =====\r\n";
    mStream->flush();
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
    *mStream << "Status:\t------------------------------------------------\r\n"
             << "Status:\tMaximum file size reached (" << QString::number(mSizeLimit / 1024)
             << " kB).\r\n";
    mStream->flush();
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
    mStream.reset();
    mFile->close();
    mBackupsShifted = false;
    if (!mFile->open(QIODevice::WriteOnly | QIODevice::Append))
        return; // the next item tries again
    mStream = std::make_unique<QTextStream>(mFile);
    mpWriteHeader();
}

// Empties the live file in place and writes a new header line; a file that cannot be emptied
// is written on after its old lines.
void TQLoggerFile::mpStartNewLog()
{
    mStream.reset();
    const bool emptied = mFile->resize(0);
    mStream = std::make_unique<QTextStream>(mFile);
    if (emptied)
        mpWriteHeader();
}
