/*
 * Checks gpReadSysfsAttribute on a file, folder or FIFO placed at device/vendor in a temporary
 * directory, read through a descriptor opened on that directory. Each data row gives what to place
 * there and the expected result, text and is-file flag. The test slot builds that entry, opens the
 * directory, calls the reader and only then closes any FIFO writer, so the written bytes are still
 * waiting in the pipe during the read.
 */
#include "SysfsAttribute.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestSysfsAttribute : public QObject
{
    Q_OBJECT

private slots:
    // An attribute below a device folder, read relative to the open folder as the device
    // platform reads it. kind: "file" with the content, or what else stands at its place.
    void sysfsAttribute_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isFile");
        // Trailing spaces are kept; only the final newline is dropped.
        QTest::newRow("padded") << "file" << QByteArray("Tovak   \n") << true << "Tovak   " << true;
        QTest::newRow("no newline") << "file" << QByteArray("f0d7") << true << "f0d7" << true;
        // A file holding nothing but its newline reads as success with empty text.
        QTest::newRow("newline only") << "file" << QByteArray("\n") << true << "" << true;
        // A sysfs attribute holds at least its newline: an empty file is no attribute.
        QTest::newRow("empty") << "file" << QByteArray() << false << "" << true;
        // One control byte fails the whole read, and the text stays empty.
        QTest::newRow("control byte") << "file" << QByteArray("f0\x01" "d7\n") << false << "" << true;
        QTest::newRow("high byte") << "file" << QByteArray("Tov\xe4k\n") << false << "" << true;
        QTest::newRow("inner newline") << "file" << QByteArray("a\nb\n") << false << "" << true;
        // 4096 bytes are accepted even without a newline, and 4097 are refused, so 4096 bytes of
        // content is the largest accepted size.
        QTest::newRow("4096 bytes") << "file" << QByteArray(4096, 'a') << true << QString(4096, 'a') << true;
        QTest::newRow("4097 bytes") << "file" << QByteArray(4097, 'a') << false << "" << true;
        // A missing entry and a folder both fail and also report that no regular file stands
        // there.
        QTest::newRow("missing") << "missing" << QByteArray() << false << "" << false;
        QTest::newRow("a folder") << "folder" << QByteArray() << false << "" << false;
        // A FIFO would block a plain open or read; one with a writer must not be read either.
        QTest::newRow("FIFO without a writer") << "fifo" << QByteArray() << false << "" << false;
        // The content is already in the pipe before the read, so the read must refuse it because
        // it is a FIFO, not because it is empty.
        QTest::newRow("FIFO with a writer") << "fifo" << QByteArray("f0d7\n") << false << "" << false;
    }
    void sysfsAttribute()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(bool, isFile);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("device"));
        const QString path = dir.filePath(QStringLiteral("device/vendor"));
        const QByteArray name = QFile::encodeName(path);
        // A value of -1 means no writer was opened; it is closed only when it is 0 or more.
        int writer = -1;
        if (kind == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            if (!content.isEmpty()) {
                // On Linux, opening a FIFO with O_RDWR does not wait for a second end, and it
                // keeps the pipe open so the written bytes stay readable.
                writer = ::open(name.constData(), O_RDWR | O_CLOEXEC);
                QVERIFY(writer >= 0);
                QCOMPARE(::write(writer, content.constData(), size_t(content.size())),
                         ssize_t(content.size()));
            }
        }
        // The reader resolves the relative name "device/vendor" against this directory descriptor.
        const int folder = ::open(QFile::encodeName(dir.path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(folder >= 0);
        QString read;
        // The flag starts as the opposite of the expected value, so the comparison below passes
        // only if the reader wrote the flag.
        bool readIsFile = !isFile;
        const bool readOk = gpReadSysfsAttribute(folder, "device/vendor", read, &readIsFile);
        ::close(folder);
        if (writer >= 0)
            ::close(writer);
        QCOMPARE(readOk, ok);
        QCOMPARE(read, text);
        QCOMPARE(readIsFile, isFile);
    }
};

QTEST_GUILESS_MAIN(TestSysfsAttribute)
#include "tst_sysfsattribute.moc"
