#include "QpaPlatform.h"

#include <QProcess>
#include <QtTest>

class TestQpaPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Values of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM before the call ("-": not set), and
    // QT_QPA_PLATFORM after it.
    void choice_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("headless") << "-" << "-" << "-" << "offscreen";
        QTest::newRow("empty values count as unset") << "" << "" << "" << "offscreen";
        QTest::newRow("X display") << ":0" << "-" << "-" << "-";
        QTest::newRow("Wayland display") << "-" << "wayland-0" << "-" << "-";
        QTest::newRow("user's choice kept") << "-" << "-" << "minimal" << "minimal";
        QTest::newRow("user's choice with display") << ":0" << "-" << "xcb" << "xcb";
    }
    void choice()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, platform);
        QFETCH(QString, chosen);
        const QList<QPair<const char *, QString>> variables{
            {"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}, {"QT_QPA_PLATFORM", platform}};
        for (const auto &variable : variables) {
            if (variable.second == "-")
                qunsetenv(variable.first);
            else
                qputenv(variable.first, variable.second.toLocal8Bit());
        }
        gpChooseQpaPlatform();
        const QString after = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                  ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                  : QString("-");
        QCOMPARE(after, chosen);
    }

    // On a machine without a display the application object comes up instead of aborting.
    void headlessApplicationStarts()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        child.setProcessEnvironment(environment);
        child.start(qEnvironmentVariable("DRAVENLOOP_TEST_BIN") + "/launcher_qpa_child", QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("offscreen"));
    }
};

QTEST_GUILESS_MAIN(TestQpaPlatform)
#include "tst_qpaplatform.moc"
