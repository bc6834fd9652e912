/*
 * Checks only that the Linux operating system platform reports a non-empty name; the text itself
 * is not fixed.
 */
#include "LinuxOperatingSystemPlatform.h"

#include <QtTest>

class TestLinuxOperatingSystemPlatform : public QObject
{
    Q_OBJECT

private slots:
    void operatingSystemName()
    {
        LinuxOperatingSystemPlatform platform;
        QVERIFY(!platform.mpGetOperatingSystemName().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLinuxOperatingSystemPlatform)
#include "tst_linuxoperatingsystemplatform.moc"
