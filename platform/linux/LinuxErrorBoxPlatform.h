#pragma once

#include "LinuxBackend.h"

#include "ErrorBoxPlatform.h"

// A Qt message box when a window system is available, otherwise the caption and the text on
// standard error.
class LinuxErrorBoxPlatform : public ErrorBoxPlatform
{
public:
    void mpShowErrorBox(const QString &acText, const QString &acCaption) override;

    // True when message boxes can be shown: a GUI application on a platform with a screen
    // that someone can see (not "offscreen" or "minimal").
    static bool mpCanShowWindows();
};
