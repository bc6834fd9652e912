#include "QtRuntimeFolder.h"

#include "LauncherStart.h"
#include "LocalServerLocation.h"

#include <QFile>

bool QtRuntimeFolder::mpChoose()
{
    QString error;
    if (!LocalServerLocation::mpGetRuntimeFolder(error).isEmpty())
        return true;
    const QString folder = LocalServerLocation::mpGetServerFolder(error);
    if (folder.isEmpty()) {
        gpSayNoSafePlace(error);
        return false;
    }
    mFoundSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    mFound = qgetenv("XDG_RUNTIME_DIR");
    mChosen = true;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return true;
}

void QtRuntimeFolder::mpForget() const
{
    if (!mChosen)
        return;
    if (mFoundSet)
        qputenv("XDG_RUNTIME_DIR", mFound);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
