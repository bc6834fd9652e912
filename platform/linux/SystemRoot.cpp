/*
 * Reads the variable on every call; unset or empty gives "/".
 */
#include "SystemRoot.h"

#include <QtGlobal>

QString gpSystemRoot()
{
    const QString root = qEnvironmentVariable("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT");
    return root.isEmpty() ? QStringLiteral("/") : root;
}
