/*
 * Checks the table of product constants from several sides. It checks the text at chosen positions
 * of ProductConstants::Entries and that each named constant holds the same text as its position in
 * the table. It checks that certain positions share a text, that every entry is non-empty
 * printable ASCII, and that the USB identifiers are four lower-case hex digits. Each slot reads
 * the table on its own, so the slots need no order.
 */
#include "ProductConstants.h"

#include <QRegularExpression>
#include <QtTest>

#include <cstring>

class TestProductConstants : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a position in Entries with the text expected there. Positions without a row
    // here are covered only by the later slots.
    void entriesInOrder_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("value");
        QTest::newRow("organisation") << 0 << "Tovak";
        QTest::newRow("client instance") << 3 << "dravenloopclient";
        QTest::newRow("launcher instance") << 4 << "dravenlooplauncher";
        QTest::newRow("keyward instance") << 5 << "dravenloopkeyward";
        QTest::newRow("application") << 7 << "Dravenloop Launcher";
        QTest::newRow("launcher version") << 9 << "0.10";
        QTest::newRow("product version") << 12 << "01.11.00.0004";
        QTest::newRow("client executable") << 14 << "Dravenloop_for_Windows.exe";
        QTest::newRow("dongle vendor") << 17 << "Tovak";
        QTest::newRow("dongle product") << 19 << "Dravenloop";
    }
    void entriesInOrder()
    {
        QFETCH(int, position);
        QFETCH(QString, value);
        QCOMPARE(QString::fromLatin1(ProductConstants::Entries[position]), value);
    }

    void namedEntriesAreTheTable()
    {
        // Mirrors Entries position by position; nullptr marks a position that has no named
        // constant, and the loop below skips it.
        const char *const named[] = {
            ProductConstants::OrganizationName, ProductConstants::OrganizationDomain,
            nullptr, ProductConstants::ClientInstanceName, ProductConstants::LauncherInstanceName,
            ProductConstants::KeywardInstanceName, nullptr,
            ProductConstants::LauncherApplicationName, nullptr, ProductConstants::LauncherVersion,
            nullptr, nullptr, ProductConstants::ProductVersion, nullptr,
            ProductConstants::WindowsClientExecutable, nullptr, nullptr,
            ProductConstants::DongleVendor, ProductConstants::DongleUsbVendorId,
            ProductConstants::DongleProduct, ProductConstants::DongleUsbProductId,
            ProductConstants::DongleUsbProductIdAlternative};
        // An entry added to the table without also being added here changes the count and fails
        // this comparison.
        QCOMPARE(int(sizeof named / sizeof *named), ProductConstants::EntryCount);
        for (int i = 0; i < ProductConstants::EntryCount; ++i) {
            if (named[i])
                QCOMPARE(ProductConstants::Entries[i], named[i]);
        }
    }

    void sharedTextsAndPlainAscii()
    {
        const auto &e = ProductConstants::Entries;
        // Positions 0 and 17, 2 and 19, and 10 and 11 must each carry equal text.
        QCOMPARE(QString::fromLatin1(e[0]), QString::fromLatin1(e[17]));
        QCOMPARE(QString::fromLatin1(e[2]), QString::fromLatin1(e[19]));
        QCOMPARE(QString::fromLatin1(e[10]), QString::fromLatin1(e[11]));
        for (int i = 0; i < ProductConstants::EntryCount; ++i) {
            // A null or empty entry fails, and the message names its index.
            QVERIFY2(e[i] && *e[i], qPrintable(QString::number(i)));
            // On a platform where char is signed, a byte of 0x80 or above reads as negative, so
            // the lower bound rejects it as well.
            for (const char *c = e[i]; *c; ++c)
                QVERIFY(*c >= 0x20 && *c < 0x7f);
        }
        // Lengths 5 and 10 agree with the texts that entriesInOrder_data expects at positions 17
        // and 19.
        QCOMPARE(std::strlen(ProductConstants::DongleVendor), size_t(5));
        QCOMPARE(std::strlen(ProductConstants::DongleProduct), size_t(10));
    }

    void usbIdentifiersAreFourLowerCaseHexDigits()
    {
        // The pattern is anchored, so a 0x prefix, upper-case digits or a fifth digit fail.
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{4}$"));
        for (const char *id : {ProductConstants::DongleUsbVendorId, ProductConstants::DongleUsbProductId,
                               ProductConstants::DongleUsbProductIdAlternative})
            QVERIFY2(hex.match(QString::fromLatin1(id)).hasMatch(), id);
        // The product identifier and its alternative must differ.
        QVERIFY(QString::fromLatin1(ProductConstants::DongleUsbProductId)
                != QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative));
    }
};

QTEST_GUILESS_MAIN(TestProductConstants)
#include "tst_productconstants.moc"
