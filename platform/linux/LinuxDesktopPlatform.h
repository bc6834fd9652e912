#pragma once

#include "LinuxBackend.h"

#include "DesktopPlatform.h"

class LinuxSessionClient;

// Desktops on Linux, learned from logind through the process's logind client
// (LinuxSessionClient). The program's own desktop is always "Default". The input desktop is
// "Default" too while the program's login session is the active one and not locked;
// "Locked" while the session is locked and "Inactive" while another session is in front.
// Where logind cannot tell (no system bus, no logind, no session), the input desktop is
// "Default" as well, so the check answers true.
class LinuxDesktopPlatform : public DesktopPlatform
{
public:
    // The process's client, or the one given (not owned).
    explicit LinuxDesktopPlatform(LinuxSessionClient *apClient = nullptr);

    std::optional<QString> mpGetThreadDesktopName() override;
    std::optional<QString> mpGetInputDesktopName() override;

private:
    LinuxSessionClient *mClient;
};
