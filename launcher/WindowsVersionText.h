#pragma once

#include <QString>

// The start-up banner's text for a Windows version value as Qt numbers them
// (QSysInfo::WinVersion): 0x20 Windows 2000 up to 0x90 Windows 7; any other value is named
// "An unknown Windows platform (<value in decimal>)".
// Only its test calls it: on Linux the banner takes the system's name from
// OperatingSystemPlatform::mpGetOperatingSystemName(). It stays in the launcher library with
// the table it keeps.
QString gpWindowsVersionText(int aWindowsVersion);
