#pragma once

#include "UserInterfaceElement.h"

#include <QPoint>
#include <QPointer>

class QWidget;

// The element tied to a window: its geometry animations move the window, it keeps the window
// above all other windows and reports the mouse actions on the window (widget coordinates).
class MainWindowUserInterfaceElement : public UserInterfaceElement
{
    Q_OBJECT

public:
    // apWidget may be null; it is not owned. Starts at the widget's geometry and puts the
    // widget's window above the others.
    explicit MainWindowUserInterfaceElement(QWidget *apWidget, QObject *apParent = nullptr);

    QWidget *mpGetWidget() const { return mpWidget; }
    void mpSetGeometry(const QRect &acGeometry) override;

signals:
    void sgMouseButtonPressed(QPoint aPosition);
    void sgMouseButtonReleased(QPoint aPosition);
    void sgMouseMoved(QPoint aPosition);

protected slots:
    void mpOnGeometryTimeLineValueChanged(double aNewValue) override;
    void mpOnGeometryTimeLineFinished() override;
    void mpUpdateWidgetAttributes();

protected:
    bool eventFilter(QObject *apWatched, QEvent *apEvent) override;

private:
    void mpApplyGeometryToWidget();

    QPointer<QWidget> mpWidget;
};
