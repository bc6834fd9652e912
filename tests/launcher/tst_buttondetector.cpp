#include "ButtonDetector.h"
#include "FakeClockPlatform.h"
#include "FakeDesktopPlatform.h"
#include "FakeDevicePlatform.h"
#include "FakeSessionPlatform.h"
#include "LogRecorder.h"
#include "TestBinary.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
const QString kDongleVolume = QStringLiteral(
    "\\\\?\\storage#volume#_??_usbstor#disk&ven_tovak&prod_dravenloop&rev_1.00#dl0001&1"
    "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
const QString kUsbForm =
    QStringLiteral("\\\\?\\usb#vid_f0d7&pid_%1#DL0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kRunning = QStringLiteral("The executable is running on the input desktop.");
const QString kNotRunning = QStringLiteral("The executable is not running on the input desktop.");
const QString kScreenSaver = QStringLiteral("Screen saver is detected as running.");
const QString kRemoved = QStringLiteral("Button detector has detected that button is removed.");
const QString kInserted = QStringLiteral("Button detector has detected that button is inserted - path %1.");
constexpr int kChildTimeoutMs = 20000;

// Whether the thread aThread of the process aPid sleeps (waits for something), as /proc tells.
bool gpIsAsleep(qint64 aPid, qint64 aThread)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(aPid).arg(aThread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const int nameEnd = text.lastIndexOf(')'); // the state follows the name and a blank
    return nameEnd >= 0 && text.mid(nameEnd + 2, 1) == "S";
}

// The number after acKey on a line of acOutput; 0 when there is none.
qint64 gpNumberAfter(const QByteArray &acOutput, const QByteArray &acKey)
{
    for (const QByteArray &line : acOutput.split('\n')) {
        if (line.startsWith(acKey))
            return line.mid(acKey.size()).toLongLong();
    }
    return 0;
}
} // namespace

// The detector thread runs against fake platforms and a stepped clock: every pass ends in a
// sleep that the test lets end, so each pass's log lines, signals and sleep are seen alone.
class TestButtonDetector : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    QString mExePath;
    FakeDevicePlatform *mDevice = nullptr;
    FakeSessionPlatform *mSession = nullptr;
    FakeDesktopPlatform *mDesktop = nullptr;
    FakeClockPlatform *mClock = nullptr;
    LogRecorder *mLog = nullptr;
    ButtonDetector *mDetector = nullptr;
    QSignalSpy *mInserted = nullptr;
    QSignalSpy *mRemoved = nullptr;
    QSignalSpy *mNoLonger = nullptr;
    QSignalSpy *mBack = nullptr;
    int mPasses = 0;

    void mpPlugVolume()
    {
        mDevice->mpChange([this](FakeDevicePlatform &aDevice) {
            aDevice.mpAddVolume(kDongleVolume, QStringLiteral("volume"), {mDir.path() + QLatin1Char('/')});
        });
    }
    void mpPlugUsb(const QString &acProductId)
    {
        mDevice->mpChange([acProductId](FakeDevicePlatform &aDevice) { aDevice.mpAddUsb(kUsbForm.arg(acProductId)); });
    }
    void mpUnplug()
    {
        mDevice->mpChange([](FakeDevicePlatform &aDevice) { aDevice.mpClearDongle(); });
    }
    int mpEnumerations()
    {
        int count = 0;
        mDevice->mpChange([&count](FakeDevicePlatform &aDevice) { count = aDevice.mInterfaceCalls; });
        return count;
    }

    // Starts the detector and waits for its first pass to end.
    void mpStart(bool aRequireExecutable)
    {
        mDetector = new ButtonDetector(aRequireExecutable);
        mInserted = new QSignalSpy(mDetector, &ButtonDetector::sgButtonInserted);
        mRemoved = new QSignalSpy(mDetector, &ButtonDetector::sgButtonRemoved);
        mNoLonger = new QSignalSpy(mDetector, &ButtonDetector::sgNoLongerOnOriginalDesktop);
        mBack = new QSignalSpy(mDetector, &ButtonDetector::sgBackToOriginalDeskop);
        mDetector->mpStart();
        mpAwaitPass();
    }
    // Lets the current sleep end and waits for the next pass to end.
    void mpNextPass()
    {
        mLog->mItems.clear();
        mClock->mpAllow(1);
        mpAwaitPass();
    }
    void mpAwaitPass()
    {
        QVERIFY(mClock->mpWaitForSleeps(++mPasses));
        QCoreApplication::processEvents(); // the log items the pass queued for the recorder
    }
    unsigned long mpLastSleep() { return mClock->mpSleeps().value(mPasses - 1); }

    void mpSetPause(const QString &acReason, bool aPaused)
    {
        if (acReason == QLatin1String("session"))
            mSession->mpSetSession(aPaused ? QStringLiteral("7") : QStringLiteral("2"));
        else if (acReason == QLatin1String("desktop"))
            mDesktop->mpSetInputDesktop(aPaused ? QStringLiteral("Locked") : QStringLiteral("Default"));
        else
            mSession->mpSetScreenSaver(aPaused);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        mExePath = mDir.filePath(QStringLiteral("Dravenloop_for_Windows.exe"));
        QFile exe(mExePath);
        QVERIFY(exe.open(QIODevice::WriteOnly));
    }

    void init()
    {
        mDevice = new FakeDevicePlatform;
        mSession = new FakeSessionPlatform;
        mDesktop = new FakeDesktopPlatform;
        mClock = new FakeClockPlatform;
        mLog = LogRecorder::mpAttach();
        mPasses = 0;
    }

    void cleanup()
    {
        if (mDetector) {
            mClock->mpRelease(1000);
            delete mDetector;
            mDetector = nullptr;
        }
        for (QSignalSpy **spy : {&mInserted, &mRemoved, &mNoLonger, &mBack}) {
            delete *spy;
            *spy = nullptr;
        }
        mLog->mpDetach();
        delete mClock;
        delete mDesktop;
        delete mSession;
        delete mDevice;
    }

    void metaObject()
    {
        const QMetaObject &meta = ButtonDetector::staticMetaObject;
        QCOMPARE(meta.className(), "ButtonDetector");
        QCOMPARE(meta.superClass(), &QThread::staticMetaObject);
        const QList<QByteArray> expected = {"sgButtonInserted(QString)", "sgButtonRemoved(bool)",
                                            "sgNoLongerOnOriginalDesktop()", "sgBackToOriginalDeskop()"};
        QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(method.methodSignature(), expected.at(i));
            QCOMPARE(method.methodType(), QMetaMethod::Signal);
        }
        QCOMPARE(meta.method(meta.methodOffset()).parameterNames().value(0), QByteArray("aApplicationPath"));
        QCOMPARE(meta.method(meta.methodOffset() + 1).parameterNames().value(0),
                 QByteArray("aKillClientImmediately"));
    }

    // Plugged in at start: the first pass reports detection allowed, then the insertion.
    void insertionAtStartThenRemoval()
    {
        mpPlugVolume();
        mpStart(true);
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), QStringList({kRunning, kInserted.arg(mExePath)}));
        QCOMPARE(mBack->count(), 1);
        QCOMPARE(mInserted->count(), 1);
        QCOMPARE(mInserted->at(0).at(0).toString(), mExePath);
        QCOMPARE(mpLastSleep(), 500ul);

        mpNextPass();
        QCOMPARE(mLog->mpMessages(), QStringList());
        QCOMPARE(mInserted->count(), 1);

        mpUnplug();
        mpNextPass();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), QStringList({kRemoved}));
        QCOMPARE(mRemoved->count(), 1);
        QCOMPARE(mRemoved->at(0).at(0).toBool(), false);
        QCOMPARE(mBack->count(), 1);
        QCOMPARE(mNoLonger->count(), 0);
    }

    // Absent at start: nothing about the dongle; the interval applies from the next sleep.
    void absentAtStartAndInterval()
    {
        mpStart(true);
        QCOMPARE(mLog->mpMessages(), QStringList({kRunning}));
        QCOMPARE(mRemoved->count(), 0);
        mDetector->mpSetInterval(3000);
        mpNextPass();
        QCOMPARE(mpLastSleep(), 3000ul);
        mpPlugVolume();
        mDetector->mpSetInterval(500);
        mpNextPass();
        QCOMPARE(mInserted->count(), 1);
        QCOMPARE(mpLastSleep(), 500ul);
        QCOMPARE(mClock->mpSleeps(), QVector<unsigned long>({500, 3000, 500}));
    }

    // While paused the state is frozen: a removal and re-insertion is never seen, and the
    // removal is reported by the first pass allowed again.
    void pauseFreezesState_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("other console session") << "session";
        QTest::newRow("not the input desktop") << "desktop";
        QTest::newRow("screen saver") << "screensaver";
    }
    void pauseFreezesState()
    {
        QFETCH(QString, reason);
        const QStringList saverLine = reason == QLatin1String("screensaver") ? QStringList({kScreenSaver})
                                                                             : QStringList();
        mpPlugVolume();
        mpStart(true);
        QCOMPARE(mInserted->count(), 1);

        mpSetPause(reason, true);
        mpUnplug();
        const int enumerations = mpEnumerations();
        mpNextPass();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), saverLine + QStringList({kNotRunning}));
        QCOMPARE(mNoLonger->count(), 1);
        QCOMPARE(mpLastSleep(), 2000ul);

        mpPlugVolume();
        mpNextPass();
        mpUnplug();
        mpNextPass();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), saverLine);
        QCOMPARE(mpEnumerations(), enumerations);
        QCOMPARE(mRemoved->count(), 0);
        QCOMPARE(mInserted->count(), 1);

        mpSetPause(reason, false);
        mpNextPass();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), QStringList({kRunning, kRemoved}));
        QCOMPARE(mBack->count(), 2);
        QCOMPARE(mRemoved->count(), 1);
        QCOMPARE(mpLastSleep(), 500ul);
    }

    // A first pass that may not detect logs and signals nothing about the desktop.
    void startPaused()
    {
        mpPlugVolume();
        mDesktop->mpSetInputDesktop(QStringLiteral("Inactive"));
        mpStart(true);
        QCOMPARE(mLog->mpMessages(), QStringList());
        QCOMPARE(mNoLonger->count() + mBack->count() + mInserted->count(), 0);
        QCOMPARE(mpLastSleep(), 2000ul);
        mDesktop->mpSetInputDesktop(QStringLiteral("Default"));
        mpNextPass();
        QCOMPARE(mLog->mpMessages(), QStringList({kRunning, kInserted.arg(mExePath)}));
    }

    // The session compared with is the one active when polling started.
    void initialSessionIsTheReference()
    {
        mSession->mpSetSession(QStringLiteral("c5"));
        mpStart(true);
        QCOMPARE(mBack->count(), 1);
        mSession->mpSetSession(QStringLiteral("2"));
        mpNextPass();
        QCOMPARE(mNoLonger->count(), 1);
    }

    // Without the executable required, the USB device alone keeps a present dongle present
    // (with either product identifier) but never reports an insertion.
    void usbDeviceAlone_data()
    {
        QTest::addColumn<bool>("requireExecutable");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<bool>("keptPresent");
        QTest::newRow("required") << true << "0b01" << false;
        QTest::newRow("optional, product id") << false << "0b01" << true;
        QTest::newRow("optional, alternative id") << false << "0b02" << true;
        QTest::newRow("optional, other id") << false << "0b03" << false;
    }
    void usbDeviceAlone()
    {
        QFETCH(bool, requireExecutable);
        QFETCH(QString, productId);
        QFETCH(bool, keptPresent);
        mpPlugUsb(productId);
        mpStart(requireExecutable);
        QCOMPARE(mInserted->count(), 0);
        mpPlugVolume();
        mpNextPass();
        QCOMPARE(mInserted->count(), 1);
        mpUnplug();
        mpPlugUsb(productId);
        mpNextPass();
        QCOMPARE(mRemoved->count(), keptPresent ? 0 : 1);
        mpUnplug();
        mpNextPass();
        QCOMPARE(mRemoved->count(), 1);
        QCOMPARE(mInserted->count(), 1);
    }

    // Both detection calls of a pass, with their volume and USB lookups, form one device pass,
    // so the platform can answer them from one reading; a paused pass opens none.
    void oneDevicePassPerDetectionPass()
    {
        int passes = 0;
        int open = 0;
        int outside = 0;
        auto counts = [&]() {
            mDevice->mpChange([&](FakeDevicePlatform &aDevice) {
                passes = aDevice.mPasses;
                open = aDevice.mOpenPasses;
                outside = aDevice.mCallsOutsidePasses;
            });
        };
        mpStart(false); // nothing plugged in: two calls, each with both lookups
        counts();
        QCOMPARE(passes, 1);
        QCOMPARE(mpEnumerations(), 4);
        mpNextPass();
        counts();
        QCOMPARE(passes, 2);
        QCOMPARE(open, 0);
        QCOMPARE(outside, 0);
        mpSetPause(QStringLiteral("screen saver"), true);
        mpNextPass();
        counts();
        QCOMPARE(passes, 2);
    }

    // The warning takes the time of the one or two detection calls of a pass together.
    void slowDetection_data()
    {
        QTest::addColumn<bool>("plugged");
        QTest::addColumn<int>("costPerLookup");
        QTest::addColumn<QString>("warning");
        QTest::newRow("one call, 1000 ms") << true << 1000 << "";
        QTest::newRow("one call, 1001 ms") << true << 1001 << "1001";
        QTest::newRow("two calls, 1000 ms") << false << 500 << "";
        QTest::newRow("two calls, 1002 ms") << false << 501 << "1002";
    }
    void slowDetection()
    {
        QFETCH(bool, plugged);
        QFETCH(int, costPerLookup);
        QFETCH(QString, warning);
        if (plugged)
            mpPlugVolume();
        FakeClockPlatform *clock = mClock;
        mDevice->mpChange([clock, costPerLookup](FakeDevicePlatform &aDevice) {
            aDevice.mOnEnumeration = [clock, costPerLookup] { clock->mpAdvance(costPerLookup); };
        });
        mpStart(true);
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn),
                 warning.isEmpty() ? QStringList()
                                   : QStringList({QStringLiteral("[ButtonDetector::run] gpDetectDevice took %1 ms.").arg(warning)}));
        QCOMPARE(mInserted->count(), plugged ? 1 : 0);
    }

    // Deleting the detector during a sleep waits for that sleep to end; no further pass runs
    // and the thread base has nothing to report.
    void stopDuringSleep()
    {
        mpPlugVolume();
        mpStart(true);
        mDetector->mpSetInterval(3000);
        mpNextPass();
        QCOMPARE(mpLastSleep(), 3000ul);
        const int enumerations = mpEnumerations();
        mLog->mItems.clear();
        mClock->mpRelease(5); // the 3000 ms sleep under way now lasts 600 ms
        delete mDetector;
        mDetector = nullptr;
        QCoreApplication::processEvents();
        QCOMPARE(mClock->mpCompletedSleeps(), mClock->mpSleeps().size());
        QCOMPARE(mClock->mpSleeps().size(), mPasses);
        QCOMPARE(mpEnumerations(), enumerations);
        QCOMPARE(mLog->mpMessages(), QStringList());
    }

    // An exit() on another thread while the destructor waits for the detector's thread still
    // finds the detector: the exit waits for that thread, and goes on only once it has ended
    // (button_detector_exit_child, whose main thread calls exit() on SIGUSR1).
    void exitWhileTheDestructorWaits()
    {
        QProcess child;
        child.start(gpTestBinary(QStringLiteral("button_detector_exit_child")), QStringList());
        QVERIFY(child.waitForStarted(kChildTimeoutMs));
        const qint64 pid = child.processId();
        QByteArray output;
        const auto read = [&child, &output]() -> const QByteArray & {
            output += child.readAllStandardOutput();
            return output;
        };
        // After its line the deleting thread can sleep only in the destructor's wait.
        QTRY_VERIFY_WITH_TIMEOUT(gpNumberAfter(read(), "deleting ") > 0, kChildTimeoutMs);
        QVERIFY(output.startsWith("held\n"));
        const qint64 deleting = gpNumberAfter(output, "deleting ");
        QTRY_VERIFY_WITH_TIMEOUT(gpIsAsleep(pid, deleting), kChildTimeoutMs);
        QCOMPARE(::kill(pid_t(pid), SIGUSR1), 0);
        // Past the exit functions registered after the detector started, the exit either waits
        // for the detector's thread (the main thread sleeps) or goes on.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning
                                     || (read().contains("at the stop\n") && gpIsAsleep(pid, pid)),
                                 kChildTimeoutMs);
        if (child.state() != QProcess::NotRunning) {
            child.write("x"); // the held pass goes on
            QVERIFY(child.waitForFinished(kChildTimeoutMs));
        }
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
        QVERIFY(read().endsWith("at the stop\nafter the stop: the detector's thread had ended, "
                                "the detector is deleted\n"));
    }

    // A stop requested before the thread runs its first pass: no pass at all.
    void neverStarted()
    {
        auto *detector = new ButtonDetector(true);
        detector->mpSetInterval(3000);
        delete detector;
        QCoreApplication::processEvents();
        QCOMPARE(mLog->mpMessages(), QStringList());
        QCOMPARE(mpEnumerations(), 0);
    }
};

QTEST_GUILESS_MAIN(TestButtonDetector)
#include "tst_buttondetector.moc"
