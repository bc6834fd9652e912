#pragma once

#include "TQLocalTime.h"
#include "TQLoggerObserver.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QStringView>
#include <QTextCodec>
#include <QVector>

class QFile;

// The log sink that writes one line per item into a text file: a header line at the start of
// every new log, the long or (selected by the environment) the short line format, CRLF line
// ends, and an optional size limit that keeps numbered backups. What fails is said on standard
// error, once, and the writer goes on: a file that cannot be opened at the start (the writer
// then drops every item), a run of failed writes (the lines of the run are lost, whole), a
// rotation that cannot complete (it changes no file; the log grows past its limit and loses
// nothing).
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
    void mpCheckFileSize(qint64 aItemMs);
    void mpReadEnvironment();
    bool mpClassPasses(qint64 aClassId) const;
    void mpFormatLine(const TQLoggerItem &acItem);
    void mpAppendText(QStringView aText);
    void mpAppendTimestamp(qint64 aMs);
    bool mpWriteLine();
    bool mpEndFailedWrite(qint64 aWritten);
    bool mpWriteHeader();
    bool mpWriteStatusLines();
    QString mpBackupName(quint32 aNumber) const;
    void mpRotate(qint64 aLogSize);
    QStringList mpRotationChain() const;
    bool mpChainCanMove(const QStringList &acChain);
    bool mpMoveChain(const QStringList &acChain);
    bool mpSetOldestAside(const QStringList &acChain, QString &aAside);
    void mpTakeBack(const QStringList &acChain, int aMoved, const QString &acAside);
    void mpRemoveAside(const QString &acAside);
    bool mpMove(const QString &acFrom, const QString &acTo);
    void mpStartNewLog();
    bool mpOpenLiveFile(bool aEmpty, QString &aReason);
    void mpReopenLiveFile();
    void mpSayWriteFailure(const QString &acReason);
    void mpSayRotationFailure(const QString &acWhat);
    void mpSayMoveFailure(const QString &acFrom, const QString &acTo, const QString &acReason);
    void mpSayTakeBackFailure(const QString &acFrom, const QString &acTo, const QString &acReason,
                              const QString &acAside);

    QFile *mFile = nullptr; // open while the live file can be written
    QMutex mMutex;
    QString mFileName;
    QString mPath; // the live file's absolute path (the name as given when empty)
    qint64 mSizeLimit;
    quint32 mBackupCount;
    QString mFolder;
    QString mBaseName;
    QString mSuffix;
    bool mShortFormat = false;
    bool mValid = false;
    bool mFinalized = false;       // closed for good: later items are dropped
    bool mHeaderPending = false;   // a new log whose header line is not written yet
    bool mWriteFailing = false;    // in a run of failed writes, said already
    bool mRotationFailing = false; // the size limit could not be kept, said already
    bool mTakeBackFailing = false; // a failed rotation could not be taken back, said already
    bool mStatusLinesLeft = false; // a failed rotation's status lines could not be cut off
    qint64 mLinkCheckSecond = -1;  // without a limit: the second whose items saw the file last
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
