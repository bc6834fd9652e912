/*
 * Gathers the named constants into one table that can be read by position.
 */
#include "ProductConstants.h"

// The order here must match the position comments. A new constant also needs EntryCount raised, or
// the array's size no longer fits its initializers.
const char *const ProductConstants::Entries[ProductConstants::EntryCount] = {
    OrganizationName,               // 0
    OrganizationDomain,             // 1
    ProductName,                    // 2
    ClientInstanceName,             // 3
    LauncherInstanceName,           // 4
    KeywardInstanceName,            // 5
    ClientApplicationName,          // 6
    LauncherApplicationName,        // 7
    CertificationToolName,          // 8
    LauncherVersion,                // 9
    ClientVersion,                  // 10
    ClientVersionAgain,             // 11
    ProductVersion,                 // 12
    BuildBranch,                    // 13
    WindowsClientExecutable,        // 14
    MacClientExecutable,            // 15
    LinuxClientExecutable,          // 16
    DongleVendor,                   // 17
    DongleUsbVendorId,              // 18
    DongleProduct,                  // 19
    DongleUsbProductId,             // 20
    DongleUsbProductIdAlternative,  // 21
};
