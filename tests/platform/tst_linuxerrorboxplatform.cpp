// The error box where no window can be shown.
#include "LinuxErrorBoxPlatform.h"
#include "StdoutCapture.h"

#include <QtTest>

#include <unistd.h>

class TestLinuxErrorBoxPlatform : public QObject
{
    Q_OBJECT

private slots:
    void headlessErrorBoxGoesToStandardError();
};

void TestLinuxErrorBoxPlatform::headlessErrorBoxGoesToStandardError()
{
    // No GUI application here: nobody could dismiss a box, so the text goes to standard error.
    QVERIFY(!LinuxErrorBoxPlatform::mpCanShowWindows());
    LinuxErrorBoxPlatform platform;
    StdoutCapture capture(STDERR_FILENO);
    platform.mpShowErrorBox("The text.", "The caption");
    QCOMPARE(capture.mpText(), QByteArray("The caption: The text.\n"));
}

QTEST_GUILESS_MAIN(TestLinuxErrorBoxPlatform)
#include "tst_linuxerrorboxplatform.moc"
