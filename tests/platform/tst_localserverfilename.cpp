/*
 * Checks the two name builders of the local server. gpLocalServerFileName keeps a server name as
 * its file name when it is usable and short enough beside the runtime folder, and otherwise gives
 * "dravenloop-" and hex digits. gpLocalServerFolderName turns a host name into a folder name with
 * the "dravenloop-" prefix.
 */
#include "LocalServerFileName.h"

#include <QtTest>

namespace {
// The folder is 14 bytes long. With the slash, 92 bytes of name make a 107-byte path, which is
// kept, while 93 bytes make 108 bytes and are hashed.
const QString kRuntime = "/run/user/1000";
}

class TestLocalServerFileName : public QObject
{
    Q_OBJECT

private slots:
    // Expected names computed independently (SHA-256 of the UTF-8 name, first 32 hex digits).
    void fileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "dravenloopkeyward" << "dravenloopkeyward";
        // Blanks and non-ASCII letters alone do not force a hash; the name is kept as it is.
        QTest::newRow("user name with blanks and umlauts")
            << QString::fromUtf8("dravenlooplauncher_Jörg Müller") << QString::fromUtf8("dravenlooplauncher_Jörg Müller");
        // A slash, an empty name, "." , ".." and a NUL byte cannot stand as one file name, so each
        // is hashed.
        QTest::newRow("slash") << "a/b" << "dravenloop-c14cddc033f64b9dea80ea675cf280a0";
        QTest::newRow("empty") << "" << "dravenloop-e3b0c44298fc1c149afbf4c8996fb924";
        QTest::newRow("dot") << "." << "dravenloop-cdb4ee2aea69cc6a83331bbe96dc2caa";
        QTest::newRow("dot dot") << ".." << "dravenloop-5ec1f7e700f37c3d0b2981d04855fc34";
        QTest::newRow("nul") << QString::fromLatin1("nul\0byte", 8) << "dravenloop-a9512ba6902d2e41f0ff8e055f2c8ee7";
        QTest::newRow("path of 107 bytes") << QString(92, 'x') << QString(92, 'x');
        QTest::newRow("path of 108 bytes") << QString(93, 'x') << "dravenloop-971df830e27bad508b23d2dbc5d90981";
    }
    void fileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(gpLocalServerFileName(name, kRuntime), fileName);
    }

    // The host name becomes one harmless component: every byte but ASCII letters and digits,
    // '-', '.', '_' and '~' is written as %XX, '%' itself too, so no two names meet.
    void folderName_data()
    {
        QTest::addColumn<QByteArray>("hostName");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << QByteArray("build-7.example_x~1") << "dravenloop-build-7.example_x~1";
        QTest::newRow("slashes and dots") << QByteArray("x/../../escaped") << "dravenloop-x%2F..%2F..%2Fescaped";
        QTest::newRow("dot dot") << QByteArray("..") << "dravenloop-..";
        // Since '%' becomes %25, this name cannot meet "a/b", which is written as a%2Fb.
        QTest::newRow("percent") << QByteArray("a%2Fb") << "dravenloop-a%252Fb";
        QTest::newRow("blank, controls") << QByteArray("a b\t\n\x7f") << "dravenloop-a%20b%09%0A%7F";
        QTest::newRow("bytes beyond ASCII") << QByteArray("\xc3\xa4\xff") << "dravenloop-%C3%A4%FF";
        // An empty host name leaves the prefix alone.
        QTest::newRow("empty") << QByteArray() << "dravenloop-";
    }
    void folderName()
    {
        QFETCH(QByteArray, hostName);
        QFETCH(QString, folderName);
        QCOMPARE(gpLocalServerFolderName(hostName), folderName);
    }
};

QTEST_GUILESS_MAIN(TestLocalServerFileName)
#include "tst_localserverfilename.moc"
