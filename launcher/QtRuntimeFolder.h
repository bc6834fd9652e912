#pragma once

#include "EnvironmentOverride.h"

// Qt looks into its runtime folder while it builds the application object: it creates the
// folder that XDG_RUNTIME_DIR names when that is missing, and its own /tmp/runtime-<user>
// (with a warning) when the variable is unset. The launcher looks first: where XDG_RUNTIME_DIR
// names no folder that its local servers may use (see LocalServerLocation), Qt is shown the
// folder the servers will use instead, below the cache folder, for as long as it builds the
// application object. So Qt creates nothing. Afterwards the variable is again as the launcher
// found it (unset, empty or its value), for the launcher's own look-ups and for the client.
class QtRuntimeFolder
{
public:
    // Call before the application object exists. False when there is no safe folder for local
    // servers at all, which is then said on standard error: the launcher must end.
    bool mpChoose();
    // Call once the application object is built.
    void mpForget();

private:
    EnvironmentOverride mShown;
};
