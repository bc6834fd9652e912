// The Linux user source: names from the password database, and the environment.
#include "LinuxUserPlatform.h"

#include <QtTest>

#include <pwd.h>
#include <unistd.h>

class TestLinuxUserPlatform : public QObject
{
    Q_OBJECT

private slots:
    void displayNameFromGecos_data();
    void displayNameFromGecos();
    void linuxUserSources();
    void homeFolderOfTheEffectiveUser();
};

void TestLinuxUserPlatform::displayNameFromGecos_data()
{
    QTest::addColumn<QByteArray>("gecos");
    QTest::addColumn<QString>("name");
    QTest::newRow("full entry") << QByteArray("Ann Lee,Room 4,555-1234,,") << "Ann Lee";
    QTest::newRow("name only") << QByteArray("Ann Lee") << "Ann Lee";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("room only") << QByteArray(",Room 4") << "";
    QTest::newRow("UTF-8") << QByteArray("J\xc3\xb6rg,") << QString::fromUtf8("J\u00f6rg");
}

void TestLinuxUserPlatform::displayNameFromGecos()
{
    QFETCH(QByteArray, gecos);
    QFETCH(QString, name);
    QCOMPARE(LinuxUserPlatform::mpDisplayNameFromGecos(gecos), name);
}

void TestLinuxUserPlatform::linuxUserSources()
{
    LinuxUserPlatform platform;
    const struct passwd *entry = ::getpwuid(::getuid());
    QVERIFY(entry != nullptr);
    QString name;
    QVERIFY(platform.mpGetLogonName(name));
    QCOMPARE(name, QString::fromUtf8(entry->pw_name));
    QVERIFY(platform.mpGetDisplayName(name));
    QCOMPARE(name, LinuxUserPlatform::mpDisplayNameFromGecos(entry->pw_gecos));
    // The account's home, whatever HOME says.
    qputenv("HOME", "/nonexistent/elsewhere");
    QString home;
    QVERIFY(platform.mpGetHomeFolder(home));
    QCOMPARE(home, QFile::decodeName(entry->pw_dir));

    qunsetenv("DRAVENLOOP_TEST_UNSET");
    QVERIFY(platform.mpGetEnvironmentValue("DRAVENLOOP_TEST_UNSET").isNull());
    qputenv("DRAVENLOOP_TEST_EMPTY", "");
    QVERIFY(!platform.mpGetEnvironmentValue("DRAVENLOOP_TEST_EMPTY").isNull());
}

// The home folder is the one of the account whose files the process makes and checks: the
// effective user's, as the ownership checks of the local-server folder take it.
void TestLinuxUserPlatform::homeFolderOfTheEffectiveUser()
{
    if (::geteuid() != 0)
        QSKIP("running with another real user id needs root");
    const struct passwd *nobody = ::getpwuid(65534);
    if (nobody == nullptr)
        QSKIP("no account with uid 65534 in the password database");
    const QByteArray nobodyHome = nobody->pw_dir;
    const QByteArray ownHome = ::getpwuid(0)->pw_dir;
    if (nobodyHome == ownHome)
        QSKIP("uid 65534 and root share one home folder");
    // Real uid 65534, effective (and saved) uid 0: root may take its real uid back.
    QCOMPARE(::setreuid(65534, uid_t(-1)), 0);
    QString home;
    const bool found = LinuxUserPlatform().mpGetHomeFolder(home);
    QCOMPARE(::setreuid(0, uid_t(-1)), 0);
    QVERIFY(found);
    QCOMPARE(home, QFile::decodeName(ownHome));
}

QTEST_GUILESS_MAIN(TestLinuxUserPlatform)
#include "tst_linuxuserplatform.moc"
