#pragma once

#include "WindowPlatform.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// Records the widgets it is asked to keep on top; installs itself while it lives.
class FakeWindowPlatform : public WindowPlatform
{
public:

    void mpKeepAboveOthers(QWidget *apWidget) override { mKeptAbove.append(apWidget); }

    QList<QPointer<QWidget>> mKeptAbove;

private:
    const PlatformInstallation<WindowPlatform> mInstallation{this};
};
