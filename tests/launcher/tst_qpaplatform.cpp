/*
 * Tests gpChooseQpaPlatform, which sets QT_QPA_PLATFORM from DISPLAY and WAYLAND_DISPLAY and
 * answers an EnvironmentOverride whose mpRestore puts the user's value back. It also starts the
 * launcher_qpa_child binary in prepared environments, reads back the platform its application
 * object came up on, and expects a clean exit. The first two slots change this process's own
 * environment, so each one sets every variable it reads before calling the chooser.
 */
#include "LauncherSandbox.h"
#include "QpaPlatform.h"
#include "TestBinary.h"
#include "XvfbServer.h"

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
        // Rows give DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM before the call. For example,
        // ":0" and "wayland-0" with no platform set must yield "xcb;wayland;offscreen", with
        // offscreen always last.
        QTest::newRow("headless") << "-" << "-" << "-" << "offscreen";
        QTest::newRow("empty values count as unset") << "" << "" << "" << "offscreen";
        QTest::newRow("X display") << ":0" << "-" << "-" << "xcb;offscreen";
        QTest::newRow("Wayland display") << "-" << "wayland-0" << "-" << "wayland;offscreen";
        QTest::newRow("XWayland") << ":0" << "wayland-0" << "-" << "xcb;wayland;offscreen";
        QTest::newRow("empty platform counts as unset") << ":0" << "-" << "" << "xcb;offscreen";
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
            // Only "-" unsets a variable; an empty string is set as an empty value, which is what
            // the rows on empty values rely on.
            if (variable.second == "-")
                qunsetenv(variable.first);
            else
                qputenv(variable.first, variable.second.toLocal8Bit());
        }
        const EnvironmentOverride choice = gpChooseQpaPlatform();
        // An unset result is mapped to "-" so that it compares like the table's column.
        const QString after = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                  ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                  : QString("-");
        QCOMPARE(after, chosen);
    }

    // Once the application object has its platform, QT_QPA_PLATFORM is again as the user left
    // it, for the client and every other child: unset, empty, or the user's own choice.
    void forgettingRestoresTheUsersValue_data()
    {
        QTest::addColumn<QString>("platform"); // "-": not set
        QTest::newRow("unset") << "-";
        QTest::newRow("empty") << "";
        QTest::newRow("user's choice") << "minimal";
    }
    void forgettingRestoresTheUsersValue()
    {
        QFETCH(QString, platform);
        // With DISPLAY set, the chooser would write "xcb;offscreen", so a missing restore would
        // show in the comparisons below.
        qputenv("DISPLAY", ":0");
        if (platform == "-")
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
        // mpRestore is called at once on the returned override.
        gpChooseQpaPlatform().mpRestore();
        // Both must match: whether the variable is set at all, and for an empty or user value, the
        // exact text.
        QCOMPARE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), platform != "-");
        if (platform != "-")
            QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), platform);
    }

    // The application object comes up on whatever works, instead of aborting: a display that
    // is gone, a Wayland socket without a compositor (or without Qt's Wayland plugin), or none.
    void applicationStarts_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("platform");
        const QString stale = LauncherSandbox::mpStaleDisplay();
        // The process id keeps the socket name apart from other runs; XDG_RUNTIME_DIR below is a
        // fresh empty folder, so no compositor answers on it.
        const QString noCompositor = "wayland-gone-" + QString::number(QCoreApplication::applicationPid());
        QTest::newRow("no display") << "-" << "-" << "offscreen";
        QTest::newRow("stale DISPLAY") << stale << "-" << "offscreen";
        QTest::newRow("WAYLAND_DISPLAY without compositor") << "-" << noCompositor << "offscreen";
        QTest::newRow("both gone") << stale << noCompositor << "offscreen";
        // "xvfb" is a marker that is replaced by the display of a started Xvfb server.
        QTest::newRow("working X display") << "xvfb" << "-" << "xcb";
        QTest::newRow("working X display, Wayland gone") << "xvfb" << noCompositor << "xcb";
    }
    void applicationStarts()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, platform);
        // The server is declared outside the branch so that it keeps running while the child runs.
        XvfbServer server;
        if (display == "xvfb") {
            QString reason;
            // Where Xvfb cannot be started, the row is skipped with the reason.
            if (!server.mpStart(QSize(320, 200), &reason))
                QSKIP(qPrintable(reason));
            display = server.mpDisplay();
        }
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removing the inherited values, including XAUTHORITY, keeps this test's own session from
        // reaching the child.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
            environment.remove(name);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        if (display != "-")
            environment.insert("DISPLAY", display);
        if (wayland != "-")
            environment.insert("WAYLAND_DISPLAY", wayland);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(gpTestBinary("launcher_qpa_child"), QStringList());
        QVERIFY(child.waitForFinished(60000));
        // On a crash, the child's standard error becomes the failure message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, child.readAllStandardError().constData());
        QCOMPARE(child.exitCode(), 0);
        // The child prints the platform name its application object got; trailing newlines are
        // trimmed.
        QCOMPARE(child.readAllStandardOutput().trimmed(), platform.toLatin1());
    }
};

QTEST_GUILESS_MAIN(TestQpaPlatform)
#include "tst_qpaplatform.moc"
