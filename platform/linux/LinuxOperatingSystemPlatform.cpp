/*
 * Joins Qt's product name with kernel type and version as "name (type version)".
 */
#include "LinuxOperatingSystemPlatform.h"

#include <QSysInfo>

QString LinuxOperatingSystemPlatform::mpGetOperatingSystemName()
{
    return QStringLiteral("%1 (%2 %3)")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}
