/*
 * Maps one version value to its banner text.
 */
#include "WindowsVersionText.h"

QString gpWindowsVersionText(int aWindowsVersion)
{
    switch (aWindowsVersion) {
    case 0x20:
        return QStringLiteral("Windows 2000");
    case 0x30:
        return QStringLiteral("Windows XP");
    case 0x40:
        return QStringLiteral("Windows Server 2003, Windows Server 2003 R2, Windows Home Server, "
                              "and Windows XP Professional x64 Edition");
    case 0x80:
        return QStringLiteral("Windows Vista, Windows Server 2008");
    case 0x90:
        return QStringLiteral("Windows 7, Windows Server 2008 R2");
    default:
        // Any value without a case falls here. Example: 0xA0 gives "An unknown Windows platform
        // (160)", since arg() writes the value in decimal.
        return QStringLiteral("An unknown Windows platform (%1)").arg(aWindowsVersion);
    }
}
