/*
 * Checks gpReadBoundedFile with a file of exactly the limit, which it reads whole, one byte over
 * the limit, a missing path, a folder and a FIFO without a writer, each of which it refuses.
 */
#include "BoundedFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestBoundedFile : public QObject
{
    Q_OBJECT

private slots:
    void boundedRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString small = dir.filePath(QStringLiteral("small"));
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'x'));
        file.close();
        QByteArray content("unchanged");
        QVERIFY(gpReadBoundedFile(small, 100, content));
        QCOMPARE(content.size(), 100);
        // Reset so that the refused read below shows whether a failure leaves the output as it
        // was: 100 bytes against a limit of 99 must keep "unchanged".
        content = "unchanged";
        QVERIFY(!gpReadBoundedFile(small, 99, content));
        QCOMPARE(content, QByteArray("unchanged"));
        QVERIFY(!gpReadBoundedFile(dir.filePath(QStringLiteral("missing")), 100, content));
        QVERIFY(!gpReadBoundedFile(dir.path(), 100, content));
        // A FIFO without a writer would block a plain open or read.
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!gpReadBoundedFile(fifo, 100, content));
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_boundedfile.moc"
