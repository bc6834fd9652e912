#include "LinuxWindowPlatform.h"

#include <QWidget>
#include <QWindow>

void LinuxWindowPlatform::mpKeepAboveOthers(QWidget *apWidget)
{
    if (apWidget == nullptr)
        return;
    QWidget *topLevel = apWidget->window();
    topLevel->winId(); // creates the native window of the top level only
    QWindow *handle = topLevel->windowHandle();
    if (handle == nullptr)
        return;
    const Qt::WindowFlags flags = topLevel->windowFlags() | Qt::WindowStaysOnTopHint;
    // QWidget::setWindowFlags would hide and re-create the window; tell the widget of the new
    // flags and hand them to the existing window handle instead.
    topLevel->overrideWindowFlags(flags);
    handle->setFlags(flags);
    if (handle->isVisible())
        handle->raise(); // restacks only; raising never activates
}
