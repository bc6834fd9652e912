#include "QpaPlatform.h"

QByteArray gpQpaPlatformList()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QByteArray();
    // X11 first, as Qt 5 itself prefers it: under XWayland both are set and either works.
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms += "xcb;";
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms += "wayland;";
    return platforms + "offscreen";
}

EnvironmentOverride gpChooseQpaPlatform()
{
    const QByteArray platforms = gpQpaPlatformList();
    if (platforms.isEmpty())
        return EnvironmentOverride();
    return EnvironmentOverride("QT_QPA_PLATFORM", platforms);
}
