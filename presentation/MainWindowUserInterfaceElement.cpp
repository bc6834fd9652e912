/*
 * Ties an element to a widget. Geometry set directly or stepped by the base class's animation is
 * copied to the widget after the base class updates it. An event filter on the widget turns mouse
 * presses, releases and moves into signals and then passes every event on to the base filter. The
 * widget is held by QPointer, so after it is deleted each method finds null and does nothing.
 */
#include "MainWindowUserInterfaceElement.h"

#include "WindowPlatform.h"

#include <QMouseEvent>
#include <QWidget>

MainWindowUserInterfaceElement::MainWindowUserInterfaceElement(QWidget *apWidget,
                                                               QObject *apParent)
    : UserInterfaceElement(apParent), mpWidget(apWidget)
{
    // Without a widget the element keeps the base class's default geometry and installs no filter.
    if (mpWidget == nullptr)
        return;
    // The base version records the widget's geometry without writing it back to the widget.
    UserInterfaceElement::mpSetGeometry(mpWidget->geometry());
    mpWidget->installEventFilter(this);
    mpUpdateWidgetAttributes();
}

void MainWindowUserInterfaceElement::mpSetGeometry(const QRect &acGeometry)
{
    // The base is set first, so mpApplyGeometryToWidget reads the new value.
    UserInterfaceElement::mpSetGeometry(acGeometry);
    mpApplyGeometryToWidget();
}

void MainWindowUserInterfaceElement::mpOnGeometryTimeLineValueChanged(double aNewValue)
{
    // The base advances the animation; then the widget follows that step.
    UserInterfaceElement::mpOnGeometryTimeLineValueChanged(aNewValue);
    mpApplyGeometryToWidget();
}

void MainWindowUserInterfaceElement::mpOnGeometryTimeLineFinished()
{
    UserInterfaceElement::mpOnGeometryTimeLineFinished();
    mpApplyGeometryToWidget();
}

void MainWindowUserInterfaceElement::mpUpdateWidgetAttributes()
{
    // Goes through the platform seam, so the system's or a test's window backend does the work.
    if (mpWidget != nullptr)
        WindowPlatform::mpGet()->mpKeepAboveOthers(mpWidget);
}

void MainWindowUserInterfaceElement::mpApplyGeometryToWidget()
{
    if (mpWidget != nullptr)
        mpWidget->setGeometry(mpGetGeometry());
}

bool MainWindowUserInterfaceElement::eventFilter(QObject *apWatched, QEvent *apEvent)
{
    // Events for other watched objects go straight to the base filter.
    if (apWatched == mpWidget) {
        switch (apEvent->type()) {
        case QEvent::MouseButtonPress:
            emit sgMouseButtonPressed(static_cast<QMouseEvent *>(apEvent)->pos());
            break;
        case QEvent::MouseButtonRelease:
            emit sgMouseButtonReleased(static_cast<QMouseEvent *>(apEvent)->pos());
            break;
        case QEvent::MouseMove:
            emit sgMouseMoved(static_cast<QMouseEvent *>(apEvent)->pos());
            break;
        default:
            break;
        }
    }
    // The base's answer is returned, so these mouse events are reported but never consumed here.
    return UserInterfaceElement::eventFilter(apWatched, apEvent);
}
