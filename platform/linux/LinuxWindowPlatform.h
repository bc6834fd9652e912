#pragma once

#include "LinuxBackend.h"

#include "WindowPlatform.h"

// Keeps a window on top through the stays-on-top flag of its window handle; the window
// manager places it above the others (_NET_WM_STATE_ABOVE on X11).
class LinuxWindowPlatform : public WindowPlatform
{
public:
    void mpKeepAboveOthers(QWidget *apWidget) override;
};
