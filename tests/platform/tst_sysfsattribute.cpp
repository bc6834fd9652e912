#include "SysfsAttribute.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSysfsAttribute : public QObject
{
    Q_OBJECT

private slots:
    void sysfsAttribute_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("padded") << QByteArray("Tovak   \n") << true << "Tovak   ";
        QTest::newRow("no newline") << QByteArray("f0d7") << true << "f0d7";
        QTest::newRow("empty") << QByteArray() << true << "";
        QTest::newRow("control byte") << QByteArray("f0\x01" "d7\n") << false << "";
        QTest::newRow("high byte") << QByteArray("Tov\xe4k\n") << false << "";
        QTest::newRow("inner newline") << QByteArray("a\nb\n") << false << "";
        QTest::newRow("4096 bytes") << QByteArray(4096, 'a') << true << QString(4096, 'a');
        QTest::newRow("4097 bytes") << QByteArray(4097, 'a') << false << "";
    }
    void sysfsAttribute()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("attribute"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QString read;
        QCOMPARE(gpReadSysfsAttribute(path, read), ok);
        QCOMPARE(read, text);
    }
};

QTEST_GUILESS_MAIN(TestSysfsAttribute)
#include "tst_sysfsattribute.moc"
