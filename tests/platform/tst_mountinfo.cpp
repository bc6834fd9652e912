/*
 * Data-driven tests for the mountinfo helpers. They check how gpDecodeMountInfoEscapes turns
 * backslash octal escapes into bytes, how gpParseMajorMinor strictly reads a "major:minor" pair,
 * and how gpParseMountInfo turns whole mountinfo text into MountEntry rows. Each _data slot fills
 * a table whose rows the matching slot fetches by column name and compares.
 */
#include "MountInfo.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestMountInfo : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("plain") << QByteArray("/media/stick") << QByteArray("/media/stick");
        QTest::newRow("blank") << QByteArray("/media/DRAVEN\\040LOOP") << QByteArray("/media/DRAVEN LOOP");
        QTest::newRow("tab newline backslash")
            << QByteArray("/a\\011b\\012c\\134d") << QByteArray("/a\tb\nc\\d");
        // Each escape yields one raw byte, so a multi-byte UTF-8 character arrives as two separate
        // escapes and is rebuilt byte for byte.
        QTest::newRow("utf-8 bytes") << QByteArray("/m\\303\\274") << QByteArray("/m\xc3\xbc");
        QTest::newRow("escape at end") << QByteArray("/x\\040") << QByteArray("/x ");
        // Malformed escapes are kept exactly as written: fewer than three digits, a non-octal
        // digit, or a value above 255 such as 0400 (256).
        QTest::newRow("short escape") << QByteArray("/x\\04") << QByteArray("/x\\04");
        QTest::newRow("not octal") << QByteArray("/x\\089") << QByteArray("/x\\089");
        QTest::newRow("over 255") << QByteArray("/x\\400") << QByteArray("/x\\400");
        QTest::newRow("lone backslash") << QByteArray("\\") << QByteArray("\\");
        QTest::newRow("double backslash") << QByteArray("\\\\040") << QByteArray("\\ ");
    }
    void escapes()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, decoded);
        QCOMPARE(gpDecodeMountInfoEscapes(field), decoded);
    }

    void majorMinor_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<uint>("expectedMajor");
        QTest::addColumn<uint>("expectedMinor");
        QTest::newRow("dev file") << QByteArray("8:17\n") << true << 8u << 17u;
        QTest::newRow("large") << QByteArray("259:4294967295") << true << 259u << 4294967295u;
        // 4294967296 is one past the quint32 maximum, so the parse must fail rather than wrap to
        // 0.
        QTest::newRow("overflow") << QByteArray("8:4294967296") << false << 0u << 0u;
        QTest::newRow("no colon") << QByteArray("817") << false << 0u << 0u;
        QTest::newRow("empty minor") << QByteArray("8:") << false << 0u << 0u;
        QTest::newRow("sign") << QByteArray("-8:1") << false << 0u << 0u;
        QTest::newRow("blank") << QByteArray("8: 1") << false << 0u << 0u;
        // One trailing newline is accepted, as in the "dev file" row, but a second one, a blank,
        // or a sign makes the whole text invalid.
        QTest::newRow("two newlines") << QByteArray("8:1\n\n") << false << 0u << 0u;
    }
    void majorMinor()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        quint32 major = 0;
        quint32 minor = 0;
        QCOMPARE(gpParseMajorMinor(text, major, minor), ok);
        // On failure the outputs are not checked, so the expected columns are only read when
        // parsing should succeed.
        if (ok) {
            QFETCH(uint, expectedMajor);
            QFETCH(uint, expectedMinor);
            QCOMPARE(major, quint32(expectedMajor));
            QCOMPARE(minor, quint32(expectedMinor));
        }
    }

    void parseKeepsOrderAndSkipsBadLines()
    {
        const QByteArray text =
            "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
            "garbage\n"
            "40 22 8:17 / /media/user/DRAVEN\\040LOOP rw,nosuid - vfat /dev/sdb1 rw\n"
            "41 22 x:17 / /bad rw - vfat /dev/sdb1 rw\n"
            "\n"
            "43 22 8:17 / /\\000 rw - vfat /dev/sdb1 rw\n"
            "44 22 8:17 / /mnt/a\\000b rw - vfat /dev/sdb1 rw\n"
            "42 22 8:17 /sub\\040dir /mnt/bind rw - vfat /dev/sdb1 rw";
        // Of the eight lines, five are dropped: the "garbage" line, the unparsable device x:17,
        // the empty line, and both lines whose mount point decodes to a NUL byte. The remaining
        // entries 22, 40 and 42 keep their input order.
        const QVector<MountEntry> entries = gpParseMountInfo(text);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).mMountPoint, QStringLiteral("/"));
        QCOMPARE(entries.at(0).mMajor, 259u);
        QCOMPARE(entries.at(1).mMountPoint, QStringLiteral("/media/user/DRAVEN LOOP"));
        QCOMPARE(entries.at(1).mMajor, 8u);
        QCOMPARE(entries.at(1).mMinor, 17u);
        QCOMPARE(entries.at(2).mMountPoint, QStringLiteral("/mnt/bind"));
        QCOMPARE(entries.at(1).mRoot, QStringLiteral("/"));
        // The root field is unescaped too, so the bind mount's "/sub\040dir" becomes "/sub dir",
        // while its mount point stays "/mnt/bind".
        QCOMPARE(entries.at(2).mRoot, QStringLiteral("/sub dir"));
    }
};

QTEST_GUILESS_MAIN(TestMountInfo)
#include "tst_mountinfo.moc"
