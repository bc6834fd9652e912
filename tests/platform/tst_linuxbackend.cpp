// The headers of platform/linux/ belong to the platform library: the product's other libraries
// must not be able to include them, by name or through "linux/...", while they do see the seams
// and the portable headers of platform/. Tried with the compiler of this build and the include
// folders and definitions that the build gives each target.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kPlatformFolder = QStringLiteral(DRAVENLOOP_PLATFORM_FOLDER);
const QString kRefusal = QStringLiteral("for the platform library and its tests only");
// A target that links dravenloop_platform_linux_internals: this test.
const QString kInternals = QStringLiteral("tst_linuxbackend");

QStringList gpProductTargets()
{
    return {QStringLiteral("dravenloop_launcher_core"), QStringLiteral("dravenloop_framework"),
            QStringLiteral("dravenloop_presentation")};
}

QStringList gpHeaders(const QString &acFolder)
{
    return QDir(acFolder).entryList({QStringLiteral("*.h")}, QDir::Files, QDir::Name);
}

QStringList gpBackendHeaders()
{
    return gpHeaders(kPlatformFolder + QStringLiteral("/linux"));
}

QByteArray gpIncludes(const QStringList &acHeaders, const QString &acPrefix = QString())
{
    QByteArray source;
    for (const QString &header : acHeaders)
        source += "#include \"" + (acPrefix + header).toUtf8() + "\"\n";
    return source;
}

// The -I and -D flags of a target, one a line, as the build wrote them.
QStringList gpTargetFlags(const QString &acTarget)
{
    QFile file(QStringLiteral(DRAVENLOOP_TARGET_FLAGS "/") + acTarget + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList flags;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.size() > 2)
            flags << QString::fromUtf8(line);
    }
    return flags;
}

struct Compilation
{
    bool mCompiled = false;
    QString mOutput;
};

// Compiles acSource as a file of acTarget would be, syntax only, up to its first error.
Compilation gpCompile(const QString &acTarget, const QByteArray &acSource)
{
    Compilation result;
    const QStringList flags = gpTargetFlags(acTarget);
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("source.cpp")));
    if (flags.isEmpty() || !folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(acSource) != acSource.size()) {
        result.mOutput = QStringLiteral("no flags of %1, or no source file").arg(acTarget);
        return result;
    }
    file.close();
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(QStringLiteral(DRAVENLOOP_CXX_COMPILER),
                   QStringList{QStringLiteral("-std=c++17"), QStringLiteral("-fPIC"),
                               QStringLiteral("-fsyntax-only"), QStringLiteral("-Wfatal-errors")} +
                       flags + QStringList{file.fileName()});
    const bool finished = compiler.waitForFinished(120000);
    result.mOutput = QString::fromLocal8Bit(compiler.readAll());
    result.mCompiled = finished && compiler.exitStatus() == QProcess::NormalExit &&
                       compiler.exitCode() == 0;
    return result;
}
} // namespace

class TestLinuxBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(gpBackendHeaders().contains(QStringLiteral("LinuxSysfs.h")));
        QVERIFY(gpHeaders(kPlatformFolder).contains(QStringLiteral("DevicePlatform.h")));
    }

    // What makes the refusals below mean something: the same compiler and flags take every
    // header of platform/ itself.
    void productSeesThePortableHeaders_data()
    {
        QTest::addColumn<QString>("target");
        for (const QString &target : gpProductTargets())
            QTest::newRow(qPrintable(target)) << target;
    }
    void productSeesThePortableHeaders()
    {
        QFETCH(QString, target);
        const Compilation compilation = gpCompile(target, gpIncludes(gpHeaders(kPlatformFolder)));
        QVERIFY2(compilation.mCompiled, qPrintable(compilation.mOutput));
    }

    // Every backend header, by its name: the folder is not on the include path, so the compiler
    // finds no such header (and never opens the folder).
    void productFindsNoBackendHeaderByName_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("header");
        for (const QString &target : gpProductTargets()) {
            for (const QString &header : gpBackendHeaders())
                QTest::addRow("%s, %s", qPrintable(target), qPrintable(header)) << target << header;
        }
    }
    void productFindsNoBackendHeaderByName()
    {
        QFETCH(QString, target);
        QFETCH(QString, header);
        const Compilation compilation = gpCompile(target, gpIncludes({header}));
        QVERIFY2(!compilation.mCompiled, qPrintable(header));
        QVERIFY2(compilation.mOutput.contains(header), qPrintable(compilation.mOutput));
        QVERIFY2(!compilation.mOutput.contains(kPlatformFolder + QStringLiteral("/linux/")),
                 qPrintable(compilation.mOutput));
    }

    // Every backend header as "linux/<name>", which the include path of platform/ reaches:
    // LinuxBackend.h stops it.
    void productIsRefusedBackendHeaderThroughPlatformFolder_data()
    {
        productFindsNoBackendHeaderByName_data();
    }
    void productIsRefusedBackendHeaderThroughPlatformFolder()
    {
        QFETCH(QString, target);
        QFETCH(QString, header);
        const Compilation compilation =
            gpCompile(target, gpIncludes({header}, QStringLiteral("linux/")));
        QVERIFY2(!compilation.mCompiled, qPrintable(header));
        QVERIFY2(compilation.mOutput.contains(kRefusal), qPrintable(compilation.mOutput));
    }

    // A test that links the internals takes them all, either way.
    void internalsSeeEveryBackendHeader_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::newRow("by name") << gpIncludes(gpBackendHeaders());
        QTest::newRow("through linux/") << gpIncludes(gpBackendHeaders(), QStringLiteral("linux/"));
    }
    void internalsSeeEveryBackendHeader()
    {
        QFETCH(QByteArray, source);
        const Compilation compilation = gpCompile(kInternals, source);
        QVERIFY2(compilation.mCompiled, qPrintable(compilation.mOutput));
    }
};

QTEST_GUILESS_MAIN(TestLinuxBackend)
#include "tst_linuxbackend.moc"
