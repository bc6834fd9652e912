/*
 * Checks for a safe server folder before Qt starts, and shows it to Qt through XDG_RUNTIME_DIR
 * only when that variable does not already name it.
 */
#include "QtRuntimeFolder.h"

#include "LauncherStart.h"
#include "LocalServerLocation.h"

#include <QFile>

bool QtRuntimeFolder::mpChoose()
{
    QString error;
    bool isRuntimeFolder = false;
    const QString folder = LocalServerLocation::mpGetServerFolder(error, &isRuntimeFolder);
    if (folder.isEmpty()) {
        gpSayNoSafePlace(error);
        return false;
    }
    // mShown stays empty when the runtime folder is already the one used, so mpForget then changes
    // nothing.
    if (!isRuntimeFolder)
        mShown = EnvironmentOverride("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return true;
}

void QtRuntimeFolder::mpForget()
{
    mShown.mpRestore();
}
