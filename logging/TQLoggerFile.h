#pragma once

#include "TQLoggerObserver.h"

#include <QMutex>
#include <QVector>

#include <memory>

class QFile;
class QFileInfo;
class QTextStream;

// The log sink that writes one line per item into a text file: a header line at the start of
// every new log, the long or (selected by the environment) the short line format, CRLF line
// ends, and an optional size limit that keeps numbered backups.
class TQLoggerFile : public TQLoggerObserver
{
    Q_OBJECT

public:
    // A null file name gives "tqlogger<hh_mm_ss>.log" in the current folder. A size limit of 0 kB
    // means none. A file that cannot be written makes a writer that drops every item.
    TQLoggerFile(const QString &acFileName, int aLevel, quint32 aSizeLimitKb, quint32 aBackupCount,
                 bool aAppend);
    ~TQLoggerFile() override;

public slots:
    void mpSlotInitialize() override;
    void mpSlotLogEvent(const TQLoggerItem &logitem) override;
    void mpSlotFinalize() override;

private:
    void mpCheckFileSize();
    void mpReadEnvironment();
    bool mpClassPasses(qint64 aClassId) const;
    QString mpFormatLine(const TQLoggerItem &acItem) const;
    QString mpBackupName(quint32 aNumber) const;
    void mpShiftBackups();
    bool mpBackUpLiveFile();
    void mpStartNewLog();
    void mpReopenLiveFile();
    void mpWriteHeader();

    QFile *mFile = nullptr;
    std::unique_ptr<QTextStream> mStream;
    QMutex mMutex;
    QString mFileName;
    qint64 mSizeLimit;
    quint32 mBackupCount;
    std::unique_ptr<QFileInfo> mFileInfo;
    QString mFolder;
    QString mBaseName;
    QString mSuffix;
    bool mShortFormat = false;
    bool mValid = false;
    bool mBackupsShifted = false; // for the new log that backup 1 could not take yet
    bool mClassFilter = false;
    QVector<qint64> mIncludedClassIds;
    QVector<qint64> mExcludedClassIds;
};
