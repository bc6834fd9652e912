#pragma once

// The fixed product strings: names handed to Qt, local server names, version texts, the
// client executable's name on the dongle and the dongle's identifiers. Readers turn an entry
// into a QString where they use it; nothing writes the table.
struct ProductConstants
{
    static constexpr const char *OrganizationName = "Tovak";
    static constexpr const char *OrganizationDomain = "tovak.com";
    static constexpr const char *ProductName = "Dravenloop";
    static constexpr const char *ClientInstanceName = "dravenloopclient";
    static constexpr const char *LauncherInstanceName = "dravenlooplauncher";
    static constexpr const char *KeywardInstanceName = "dravenloopkeyward";
    static constexpr const char *ClientApplicationName = "Dravenloop Client";
    static constexpr const char *LauncherApplicationName = "Dravenloop Launcher";
    static constexpr const char *CertificationToolName = "Dravenloop Certification Tool";
    static constexpr const char *LauncherVersion = "0.10";
    static constexpr const char *ClientVersion = "1.11.0";
    static constexpr const char *ClientVersionAgain = "1.11.0";
    static constexpr const char *ProductVersion = "01.11.00.0004";
    static constexpr const char *BuildBranch = "release";
    static constexpr const char *WindowsClientExecutable = "Dravenloop_for_Windows.exe";
    static constexpr const char *MacClientExecutable = "Dravenloop.app/Contents/MacOS/Dravenloop";
    static constexpr const char *LinuxClientExecutable = "dravenloop/Dravenloop";
    static constexpr const char *DongleVendor = "Tovak";
    static constexpr const char *DongleUsbVendorId = "f0d7";
    static constexpr const char *DongleProduct = "Dravenloop";
    static constexpr const char *DongleUsbProductId = "0b01";
    static constexpr const char *DongleUsbProductIdAlternative = "0b02";

    static constexpr int EntryCount = 22;
    // The entries in their fixed order, positions 0 to 21.
    static const char *const Entries[EntryCount];
};
