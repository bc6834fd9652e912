#pragma once

#include <QCoreApplication>
#include <QString>

// A program built for the tests (a helper child, the stand-in client, the launcher itself): in
// the folder DRAVENLOOP_TEST_BIN names (ctest sets it to the build's bin/), else beside the
// running test.
inline QString gpTestBinary(const QString &acName)
{
    QString folder = qEnvironmentVariable("DRAVENLOOP_TEST_BIN");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return folder + QLatin1Char('/') + acName;
}
