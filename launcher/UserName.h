#pragma once

#include <QString>

// The name of the user the launcher runs for: the display name, else the logon name, else
// the USERNAME environment variable, else the empty text. Looks the name up afresh on every
// call and logs each source it asks at Debug level.
QString gpGetCurrentUserName();
