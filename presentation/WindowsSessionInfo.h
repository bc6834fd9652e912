#pragma once

#include <QWidget>

// Announces changes of the user's session and of the desktop as signals, one for each kind of
// change. Nothing raises them on Linux yet: the session notifications they stand for are not
// watched there.
class WindowsSessionInfo : public QWidget
{
    Q_OBJECT

public:
    explicit WindowsSessionInfo(QWidget *apParent = nullptr) : QWidget(apParent) {}

signals:
    void sgLoggedIn();
    void sgLoggedOut();
    void sgLocked();
    void sgUnlocked();
    void sgConsoleConnected();
    void sgConsoleDisconnected();
    void sgCompositionChanged(bool);
    void sgDesktopConfigChanged();
};
