#include "EnvironmentOverride.h"

#include <QtTest>

#include <memory>

namespace {
const char *const kName = "DRAVENLOOP_TEST_OVERRIDDEN";

// The variable as the tests write it: "-" when unset.
QByteArray gpValue()
{
    return qEnvironmentVariableIsSet(kName) ? qgetenv(kName) : QByteArray("-");
}

void gpSetValue(const QByteArray &acValue)
{
    if (acValue == "-")
        qunsetenv(kName);
    else
        qputenv(kName, acValue);
}
} // namespace

class TestEnvironmentOverride : public QObject
{
    Q_OBJECT

private slots:
    // However the override ends (put back by hand, destroyed, or handed on first), the
    // variable is again as it was found: unset, set and empty, or its value; while it lives,
    // it holds the override's value, also after a move.
    void putsBackWhatItFound_data()
    {
        QTest::addColumn<QByteArray>("found"); // "-": unset
        QTest::addColumn<QString>("ending");
        for (const QByteArray &found : {QByteArray("-"), QByteArray(""), QByteArray("user's")}) {
            for (const char *ending : {"restored", "destroyed", "moved, then destroyed",
                                       "moved over another, then restored"}) {
                const QByteArray row = (found == "-" ? "unset" : found.isEmpty() ? "empty" : found)
                                       + ", " + ending;
                QTest::newRow(row.constData()) << found << QString(ending);
            }
        }
    }
    void putsBackWhatItFound()
    {
        QFETCH(QByteArray, found);
        QFETCH(QString, ending);
        gpSetValue(found);
        auto override = std::make_unique<EnvironmentOverride>(kName, "launcher's");
        QCOMPARE(gpValue(), QByteArray("launcher's"));
        if (ending == "restored") {
            override->mpRestore();
            QCOMPARE(gpValue(), found);
            // Put back once: a later change stays.
            qputenv(kName, "later");
            override.reset();
            QCOMPARE(gpValue(), QByteArray("later"));
            gpSetValue(found);
        } else if (ending == "destroyed") {
            override.reset();
        } else if (ending == "moved, then destroyed") {
            EnvironmentOverride taken(std::move(*override));
            override.reset(); // the moved-from one puts back nothing
            QCOMPARE(gpValue(), QByteArray("launcher's"));
        } else {
            EnvironmentOverride other(kName, "other");
            // "other" first puts back what it found (the first override's value), then takes
            // over the first override's duty.
            other = std::move(*override);
            QCOMPARE(gpValue(), QByteArray("launcher's"));
            override.reset();
            QCOMPARE(gpValue(), QByteArray("launcher's"));
            other.mpRestore();
        }
        QCOMPARE(gpValue(), found);
    }

    // An empty override changes nothing and puts back nothing.
    void emptyOverrideDoesNothing()
    {
        qputenv(kName, "user's");
        {
            EnvironmentOverride nothing;
            qputenv(kName, "changed meanwhile");
            nothing.mpRestore();
        }
        QCOMPARE(gpValue(), QByteArray("changed meanwhile"));
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentOverride)
#include "tst_environmentoverride.moc"
