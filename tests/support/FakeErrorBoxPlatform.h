#pragma once

#include "ErrorBoxPlatform.h"

#include <QStringList>

// Records the error boxes instead of showing them; installs itself while it lives.
class FakeErrorBoxPlatform : public ErrorBoxPlatform
{
public:

    QStringList mBoxes; // "<caption>|<text>" per box shown

    void mpShowErrorBox(const QString &acText, const QString &acCaption) override
    {
        mBoxes << acCaption + QLatin1Char('|') + acText;
    }

private:
    const PlatformInstallation<ErrorBoxPlatform> mInstallation{this};
};
