#pragma once

#include "TQLocalTime.h"
#include "TQLoggerObserver.h"

#include <QByteArray>
#include <QMutex>
#include <QStringView>
#include <QTextCodec>
#include <QVector>

#include <memory>

class QFile;
class QFileInfo;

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
    void mpFormatLine(const TQLoggerItem &acItem);
    void mpAppendText(QStringView aText);
    void mpAppendTimestamp(qint64 aMs);
    void mpWriteLine();
    QString mpBackupName(quint32 aNumber) const;
    void mpShiftBackups();
    bool mpBackUpLiveFile();
    void mpStartNewLog();
    void mpReopenLiveFile();
    void mpWriteHeader();

    QFile *mFile = nullptr;
    bool mWriting = false; // valid, not finalised, and the live file open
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
    // The class filter has no setter: it stays off and every class passes (kept with the
    // format's class column; mpClassPasses is its whole rule).
    bool mClassFilter = false;
    QVector<qint64> mIncludedClassIds;
    QVector<qint64> mExcludedClassIds;
    // Formatting: the line buffer, the locale's encoding and the local time of the last second.
    QByteArray mLine;
    QTextCodec *mCodec;
    QTextCodec::ConverterState mCodecState;
    TQLocalSecond mSecond;
    QByteArray mSecondText;
};
