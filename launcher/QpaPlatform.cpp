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

QpaPlatformChoice gpChooseQpaPlatform()
{
    QpaPlatformChoice choice;
    const QByteArray platforms = gpQpaPlatformList();
    if (platforms.isEmpty())
        return choice;
    choice.mChosen = true;
    choice.mWasEmpty = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platforms);
    return choice;
}

void gpForgetChosenQpaPlatform(const QpaPlatformChoice &acChoice)
{
    if (!acChoice.mChosen)
        return;
    if (acChoice.mWasEmpty)
        qputenv("QT_QPA_PLATFORM", QByteArray());
    else
        qunsetenv("QT_QPA_PLATFORM");
}
