/*
 * Tests the dongle lookups against a FakeDevicePlatform that each test fills with volume
 * interfaces, drives, storage strings and USB interfaces. init creates a fresh fake for every test
 * and cleanup deletes it, so the call counters read by a test count only that test's calls. The
 * folders built once in initTestCase hold or lack the client executable and are reused by every
 * test. The tests check which lookup the Windows version selects, how the interface, storage and
 * USB lookups match identifiers, and which failures they skip. They also check what gpDetectDevice
 * returns and writes into its path for each mix of volume, executable and USB device.
 */
#include "DongleDetection.h"
#include "FakeDevicePlatform.h"
#include "ProductConstants.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The tail is shared, so kDongleVolume and kOtherVolume differ only in their vendor and product
// part, and the "other volume" row can fail only on that part.
const QString kVolumeTail = QStringLiteral(
    "&rev_1.00#dl0001&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
const QString kDongleVolume =
    QStringLiteral("\\\\?\\storage#volume#_??_usbstor#disk&ven_tovak&prod_dravenloop") + kVolumeTail;
const QString kOtherVolume =
    QStringLiteral("\\\\?\\storage#volume#_??_usbstor#disk&ven_sandisk&prod_cruzer") + kVolumeTail;
const QString kDongleUsb =
    QStringLiteral("\\\\?\\usb#vid_f0d7&pid_0b01#DL0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kExe = QStringLiteral("Dravenloop_for_Windows.exe");

// Fixes every identifier except the product id, so each row varies only what it tests; the tests
// show that aPath is left untouched when nothing is found.
bool gpDetect(QString &aPath, bool aRequireExecutable,
              const QString &acProductId = QStringLiteral("0b01"))
{
    return gpDetectDevice(QStringLiteral("Tovak"), QStringLiteral("f0d7"),
                          QStringLiteral("Dravenloop"), acProductId, kExe, aPath,
                          aRequireExecutable);
}
} // namespace

class TestDongleDetection : public QObject
{
    Q_OBJECT

private:
    FakeDevicePlatform *mPlatform = nullptr;
    QTemporaryDir mDir;
    QString mWithExe;    // a folder holding the client executable, with a '/' at its end
    QString mWithoutExe; // an empty folder, likewise

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // The blank in the folder name is kept on purpose, and the trailing '/' lets the expected
        // result be written as mWithExe + kExe.
        mWithExe = mDir.filePath(QStringLiteral("DRAVEN LOOP")) + QLatin1Char('/');
        mWithoutExe = mDir.filePath(QStringLiteral("empty")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(mWithExe));
        QVERIFY(QDir().mkpath(mWithoutExe));
        QFile exe(mWithExe + kExe);
        QVERIFY(exe.open(QIODevice::WriteOnly));
    }

    void init()
    {
        mPlatform = new FakeDevicePlatform;
    }

    void cleanup()
    {
        delete mPlatform;
        mPlatform = nullptr;
    }

    // The version decides the lookup: interfaces from Windows 7 on, else the storage query.
    void versionChoosesLookup_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("byInterface");
        QTest::newRow("unknown") << kWindowsVersionUnknown << false;
        QTest::newRow("XP") << kWindowsVersionXp << false;
        // 0x0080 and 0x00c0 are not named constants, so these rows check that the choice is not
        // tied to the exact values of the named constants.
        QTest::newRow("Vista") << 0x0080 << false;
        QTest::newRow("7") << kWindowsVersionWindows7 << true;
        QTest::newRow("10") << 0x00c0 << true;
    }
    void versionChoosesLookup()
    {
        QFETCH(int, version);
        QFETCH(bool, byInterface);
        const QString viaInterface = mDir.filePath(QStringLiteral("interface/"));
        const QString viaStorage = mDir.filePath(QStringLiteral("storage/"));
        // Both folders hold the executable, so only the returned folder and the two call counters
        // show which lookup ran.
        for (const QString &folder : {viaInterface, viaStorage}) {
            QVERIFY(QDir().mkpath(folder));
            QFile(folder + kExe).open(QIODevice::WriteOnly);
        }
        mPlatform->mWindowsVersion = version;
        mPlatform->mpAddVolume(kDongleVolume, QStringLiteral("vol"), {viaInterface});
        mPlatform->mDrives = QStringList({viaStorage});
        // The strings are blank-padded; storageQuery_data shows that they match because only their
        // beginnings are compared.
        mPlatform->mStorage.insert(viaStorage, {"Tovak   ", "Dravenloop      "});
        QString path;
        QVERIFY(gpDetect(path, true));
        QCOMPARE(path, (byInterface ? viaInterface : viaStorage) + kExe);
        // The lookup that was not chosen is not called at all, even though it would also succeed
        // here.
        QCOMPARE(mPlatform->mStorageQueries, byInterface ? 0 : 1);
        QCOMPARE(mPlatform->mInterfaceCalls, byInterface ? 1 : 0);
    }

    // What makes a volume interface the dongle's, and which of several is taken.
    void interfaceLookup_data()
    {
        QTest::addColumn<QString>("firstPath");
        QTest::addColumn<QStringList>("firstNames");
        QTest::addColumn<QString>("expected");
        // The identifiers are lower-cased (interfaceFailuresAreSkipped passes "TOVAK" and still
        // matches) but the device path is not, so a path with "TOVAK" in it does not match.
        const QString upper = QString(kDongleVolume).replace(QStringLiteral("tovak"), QStringLiteral("TOVAK"));
        const QString second = QStringLiteral("/media/second/");
        // Of several path names, the first one of the matching interface is returned: "E:\\" and
        // not "F:\\".
        QTest::newRow("first has a drive") << kDongleVolume << QStringList({"E:\\", "F:\\"}) << "E:\\";
        // A matching interface with no path names, or only an empty one, is passed over for the
        // next one, "second".
        QTest::newRow("first has no path name") << kDongleVolume << QStringList() << second;
        QTest::newRow("first has an empty path name") << kDongleVolume << QStringList({""}) << second;
        QTest::newRow("upper-case path") << upper << QStringList({"E:\\"}) << second;
        QTest::newRow("other volume") << kOtherVolume << QStringList({"E:\\"}) << second;
    }
    void interfaceLookup()
    {
        QFETCH(QString, firstPath);
        QFETCH(QStringList, firstNames);
        QFETCH(QString, expected);
        mPlatform->mpAddVolume(firstPath, QStringLiteral("first"), firstNames);
        // The appended 'x' still matches, so the path does not have to equal kDongleVolume as a
        // whole.
        mPlatform->mpAddVolume(kDongleVolume + QLatin1Char('x'), QStringLiteral("second"),
                               {QStringLiteral("/media/second/")});
        QCOMPARE(gpGetDeviceDriveByInterface(QStringLiteral("Tovak"), QStringLiteral("Dravenloop")),
                 expected);
    }

    // Interfaces whose detail, volume name or path names cannot be read are passed over.
    void interfaceFailuresAreSkipped()
    {
        // The three interfaces before 'c' are each broken at one step, so the lookup must go past
        // all three to reach 'c'.
        mPlatform->mVolumeInterfaces.append(DeviceInterface{false, kDongleVolume});
        mPlatform->mVolumeInterfaces.append(DeviceInterface{true, kDongleVolume + QLatin1Char('a')});
        mPlatform->mVolumeInterfaces.append(DeviceInterface{true, kDongleVolume + QLatin1Char('b')});
        // The key ends in a backslash because that is the form in which the lookup asks for a
        // volume name; 'b' gets a name here but no path names.
        mPlatform->mVolumeNames.insert(kDongleVolume + QStringLiteral("b\\"), QStringLiteral("no names"));
        mPlatform->mpAddVolume(kDongleVolume + QLatin1Char('c'), QStringLiteral("c"), {mWithExe});
        QCOMPARE(gpGetDeviceDriveByInterface(QStringLiteral("TOVAK"), QStringLiteral("DravenLoop")),
                 mWithExe);
        // When the interface set cannot be opened, the result is an empty string instead of a
        // failure.
        mPlatform->mVolumeSetOpens = false;
        QCOMPARE(gpGetDeviceDriveByInterface(QStringLiteral("Tovak"), QStringLiteral("Dravenloop")),
                 QString());
    }

    // The storage query compares the device's strings as they begin, product first.
    void storageQuery_data()
    {
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<bool>("matches");
        QTest::newRow("blank-padded") << QByteArray("Tovak   ") << QByteArray("Dravenloop      ") << true;
        QTest::newRow("exact") << QByteArray("Tovak") << QByteArray("Dravenloop") << true;
        QTest::newRow("more text") << QByteArray("Tovak Inc") << QByteArray("Dravenloop 2") << true;
        QTest::newRow("lower-case product") << QByteArray("Tovak") << QByteArray("dravenloop") << false;
        QTest::newRow("other vendor") << QByteArray("Tovac") << QByteArray("Dravenloop") << false;
        QTest::newRow("no product string") << QByteArray("Tovak") << QByteArray() << false;
        QTest::newRow("short product") << QByteArray("Tovak") << QByteArray("Draven") << false;
        // The embedded zero leaves only "Draven", which is shorter than the product name, so the
        // comparison fails.
        QTest::newRow("zero inside") << QByteArray("Tovak") << QByteArray("Draven\0loop", 11) << false;
    }
    void storageQuery()
    {
        QFETCH(QByteArray, vendor);
        QFETCH(QByteArray, product);
        QFETCH(bool, matches);
        mPlatform->mWindowsVersion = kWindowsVersionXp;
        mPlatform->mDrives = QStringList({QStringLiteral("C:/"), mWithExe});
        // A non-matching drive is listed first, so the count of two shows that every drive up to
        // the match is queried once.
        mPlatform->mStorage.insert(QStringLiteral("C:/"), {"ATA     ", "Samsung SSD     "});
        mPlatform->mStorage.insert(mWithExe, {vendor, product});
        QCOMPARE(gpGetDeviceDriveByStorageQuery(QStringLiteral("Tovak"), QStringLiteral("Dravenloop")),
                 matches ? mWithExe : QString());
        QCOMPARE(mPlatform->mStorageQueries, 2);
    }

    // A drive that cannot be queried, or whose vendor does not match, does not end the search.
    void storageQueryGoesOn()
    {
        // A: has no storage entry, so its query fails; D: has the wrong vendor; E: matches and the
        // search stops, so F: is never queried, which gives 3.
        mPlatform->mDrives = QStringList({QStringLiteral("A:/"), QStringLiteral("D:/"),
                                          QStringLiteral("E:/"), QStringLiteral("F:/")});
        mPlatform->mStorage.insert(QStringLiteral("D:/"), {"Other", "Dravenloop"});
        mPlatform->mStorage.insert(QStringLiteral("E:/"), {"Tovak", "Dravenloop"});
        mPlatform->mStorage.insert(QStringLiteral("F:/"), {"Tovak", "Dravenloop"});
        QCOMPARE(gpGetDeviceDriveByStorageQuery(QStringLiteral("Tovak"), QStringLiteral("Dravenloop")),
                 QStringLiteral("E:/"));
        QCOMPARE(mPlatform->mStorageQueries, 3);
    }

    // The answer and the path for each combination of volume, executable and USB device.
    void detect_data()
    {
        QTest::addColumn<bool>("requireExecutable");
        QTest::addColumn<int>("volume"); // 0 none, 1 with the executable, 2 without
        QTest::addColumn<bool>("usb");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("path"); // "<exe>" for the executable on the volume
        for (const bool require : {true, false}) {
            const QString r = require ? QStringLiteral("required ") : QStringLiteral("optional ");
            const QByteArray tag = r.toLatin1();
            QTest::newRow(tag + "volume with exe") << require << 1 << true << true << "<exe>";
            // A volume without the executable is not found, even when optional and even with the
            // USB device present, so the volume's answer is not replaced by the USB one.
            QTest::newRow(tag + "volume without exe") << require << 2 << true << false << "unchanged";
            // When required, a USB device alone is not found and the path stays; when optional, it
            // is found and the path is set to empty.
            QTest::newRow(tag + "usb only") << require << 0 << true << !require
                                             << (require ? "unchanged" : "");
            QTest::newRow(tag + "nothing") << require << 0 << false << false << "unchanged";
        }
    }
    void detect()
    {
        QFETCH(bool, requireExecutable);
        QFETCH(int, volume);
        QFETCH(bool, usb);
        QFETCH(bool, found);
        QFETCH(QString, path);
        if (volume != 0)
            mPlatform->mpAddVolume(kDongleVolume, QStringLiteral("v"),
                                   {volume == 1 ? mWithExe : mWithoutExe});
        if (usb)
            mPlatform->mpAddUsb(kDongleUsb);
        // The seed lets the rows tell a path that was left alone from one that was set to empty.
        QString result = QStringLiteral("unchanged");
        QCOMPARE(gpDetect(result, requireExecutable), found);
        QCOMPARE(result, path == QLatin1String("<exe>") ? mWithExe + kExe : path);
    }

    // The USB lookup lower-cases the identifiers, never the device path.
    void usbPresence_data()
    {
        QTest::addColumn<QString>("devicePath");
        QTest::addColumn<QString>("vendorId");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<bool>("present");
        QTest::newRow("same") << kDongleUsb << "f0d7" << "0b01" << true;
        QTest::newRow("upper-case ids") << kDongleUsb << "F0D7" << "0B01" << true;
        QTest::newRow("upper-case path") << QString(kDongleUsb).toUpper() << "f0d7" << "0b01" << false;
        QTest::newRow("alternative id") << kDongleUsb << "f0d7" << "0b02" << false;
        QTest::newRow("last of several")
            << QStringLiteral("\\\\?\\usb#vid_abcd&pid_1234#1-3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")
            << "abcd" << "1234" << true;
    }
    void usbPresence()
    {
        QFETCH(QString, devicePath);
        QFETCH(QString, vendorId);
        QFETCH(QString, productId);
        QFETCH(bool, present);
        // Both entries ahead of the tested path must be passed over, and the "last of several" row
        // shows that a match further down the list is still found.
        mPlatform->mUsbInterfaces.append(DeviceInterface{false, QStringLiteral("vid_abcd&pid_1234")});
        mPlatform->mpAddUsb(QStringLiteral("\\\\?\\usb#vid_1d6b&pid_0002#0000:00:14.0#{x}"));
        mPlatform->mpAddUsb(devicePath);
        QCOMPARE(gpIsUsbDevicePresent(vendorId, productId), present);
        // With the set unopenable the answer is false in every row, including the rows that were
        // true above.
        mPlatform->mUsbSetOpens = false;
        QVERIFY(!gpIsUsbDevicePresent(vendorId, productId));
    }

    // The alternative product identifier only matters for the USB device.
    void productIdOnlyForUsb()
    {
        // Only the USB device, carrying the alternative product id, is present.
        mPlatform->mpAddUsb(QString(kDongleUsb).replace(QStringLiteral("0b01"), QStringLiteral("0b02")));
        QString path = QStringLiteral("unchanged");
        // The default id "0b01" does not match the alternative USB device.
        QVERIFY(!gpDetect(path, false));
        QVERIFY(gpDetect(path, false, QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative)));
        // The USB-only find empties the path, as in detect_data.
        QCOMPARE(path, QString());
        mPlatform->mpAddVolume(kDongleVolume, QStringLiteral("v"), {mWithExe});
        // A matching volume with the executable is found whatever product id is passed, here
        // "ffff".
        QVERIFY(gpDetect(path, true, QStringLiteral("ffff")));
        QCOMPARE(path, mWithExe + kExe);
    }
};

QTEST_GUILESS_MAIN(TestDongleDetection)
#include "tst_dongledetection.moc"
