// The banner's table of Windows versions.
#include "WindowsVersionText.h"

#include <QtTest>

class TestWindowsVersionText : public QObject
{
    Q_OBJECT

private slots:
    void windowsVersionText_data();
    void windowsVersionText();
};

void TestWindowsVersionText::windowsVersionText_data()
{
    // Each row pairs a version number with the banner text for it.
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("2000") << 0x20 << "Windows 2000";
    QTest::newRow("XP") << 0x30 << "Windows XP";
    QTest::newRow("2003") << 0x40
                          << "Windows Server 2003, Windows Server 2003 R2, Windows Home Server, "
                             "and Windows XP Professional x64 Edition";
    QTest::newRow("Vista") << 0x80 << "Windows Vista, Windows Server 2008";
    QTest::newRow("7") << 0x90 << "Windows 7, Windows Server 2008 R2";
    // 0xA0 has no entry in the table, so the text falls back to the unknown form, with the number
    // written in decimal, 160.
    QTest::newRow("no entry") << 0xA0 << "An unknown Windows platform (160)";
    // Zero also falls back to the unknown form.
    QTest::newRow("zero") << 0 << "An unknown Windows platform (0)";
}

void TestWindowsVersionText::windowsVersionText()
{
    QFETCH(int, version);
    QFETCH(QString, text);
    // The banner text is compared in full, so even a change in wording or punctuation fails the
    // row.
    QCOMPARE(gpWindowsVersionText(version), text);
}

QTEST_GUILESS_MAIN(TestWindowsVersionText)
#include "tst_windowsversiontext.moc"
