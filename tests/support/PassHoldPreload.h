#pragma once

#include "TestBinary.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringList>

#include <link.h>

// Holds one thread of a program under test in the middle of a pass until the program's exit
// has done what it does before it stops that thread, and then holds the exit until the thread
// has come back for one more pass (pass_hold_preload.cpp, preloaded). The thread is known by
// the name it gives itself (Qt names a QThread after its class), the pass by a file it opens.
// The record tells the steps taken: "held", "released" (by the exit), "again".
class PassHoldPreload
{
public:
    PassHoldPreload(const QString &acThreadName, const QString &acPath, const QString &acRecord)
        : mThreadName(acThreadName), mPath(acPath), mRecord(acRecord)
    {
    }

    // Preloads the hold into the program started with aEnvironment. In a sanitizer build the
    // program's AddressSanitizer runtime must stay first among its libraries or it refuses to
    // start: the runtime that this test process loaded (it is built alike) goes first.
    void mpAddTo(QProcessEnvironment &aEnvironment) const
    {
        QStringList preload = mpSanitizerRuntimes();
        preload << gpTestBinary(QStringLiteral("pass_hold_preload.so"));
        const QString before = aEnvironment.value(QStringLiteral("LD_PRELOAD"));
        if (!before.isEmpty())
            preload << before;
        aEnvironment.insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
        aEnvironment.insert(QStringLiteral("DRAVENLOOP_TEST_HOLD_THREAD"), mThreadName);
        aEnvironment.insert(QStringLiteral("DRAVENLOOP_TEST_HOLD_PATH"), mPath);
        aEnvironment.insert(QStringLiteral("DRAVENLOOP_TEST_HOLD_RECORD"), mRecord);
    }

    // The steps taken so far.
    QStringList mpSteps() const
    {
        QFile record(mRecord);
        if (!record.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    // The AddressSanitizer runtimes loaded as libraries of their own (GCC's; Clang's when
    // linked as a shared library): none in a build without it.
    static QStringList mpSanitizerRuntimes()
    {
        QStringList runtimes;
        dl_iterate_phdr(
            [](dl_phdr_info *apInfo, size_t, void *apRuntimes) {
                const QString path = QFile::decodeName(apInfo->dlpi_name);
                const QString name = QFileInfo(path).fileName();
                if (name.startsWith(QLatin1String("libasan.so"))
                    || name.startsWith(QLatin1String("libclang_rt.asan")))
                    static_cast<QStringList *>(apRuntimes)->append(path);
                return 0;
            },
            &runtimes);
        return runtimes;
    }

    const QString mThreadName;
    const QString mPath;
    const QString mRecord;
};
