#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class QPushButton;

// A frameless, transparent window that marks the capture zone with an outer frame and eight
// resize handles. While the region is being chosen, a select-region button and an exit button
// sit on the zone's top edge; the handles resize the zone and a drag inside it moves it. The
// select-region button hides both buttons and grabs the mouse; from then on every finished
// move or resize reports the zone again through sgRegionSelected.
class ZNRCaptureZoneWidget : public QWidget
{
    Q_OBJECT

public:
    // The nine rectangles, in the order they are kept in.
    enum Rectangle {
        OuterFrame, TopLeftHandle, TopHandle, TopRightHandle, RightHandle, BottomRightHandle,
        BottomHandle, BottomLeftHandle, LeftHandle, RectangleCount
    };
    static constexpr int kButtonSize = 20;
    static constexpr int kHandleSize = 8;

    explicit ZNRCaptureZoneWidget(const QColor &acButtonColor = QColor(0x1e, 0x88, 0xe5),
                                  QWidget *apParent = nullptr);

    // The zone in widget coordinates; setting it updates buttons and handles.
    QRect mpGetZone() const;
    void mpSetZone(const QRect &acZone);
    QRect mpGetRectangle(Rectangle aRectangle) const { return mRectangles[aRectangle]; }
    bool mpIsRegionSelected() const { return mRegionSelected; }
    QPushButton *mpGetSelectRegionButton() const { return mpFirstButton; }
    QPushButton *mpGetExitButton() const { return mpSecondButton; }

    void mpUpdateButtonsAndHandles();

signals:
    void sgContextMenuRequested(int aX, int aY);
    void sgExitButtonClicked();
    void sgRegionSelected(int aX, int aY, int aWidth, int aHeight);

private slots:
    void mpOnSelectRegionButtonClicked();

protected:
    void paintEvent(QPaintEvent *apEvent) override;
    void mousePressEvent(QMouseEvent *apEvent) override;
    void mouseMoveEvent(QMouseEvent *apEvent) override;
    void mouseReleaseEvent(QMouseEvent *apEvent) override;
    void hideEvent(QHideEvent *apEvent) override;

private:
    QPushButton *mpCreateButton(const QString &acText, const QString &acObjectName);
    void mpEmitRegionSelected();
    int mpRectangleAt(const QPoint &acPosition) const;
    QRect mpDraggedZone(const QPoint &acDelta) const;

    int mZoneX = 0;
    int mZoneY = 0;
    int mZoneWidth = 0;
    int mZoneHeight = 0;
    int mButtonSize = kButtonSize;
    int mHandleSize = kHandleSize;
    QColor mButtonColor;
    QPushButton *mpFirstButton;
    QPushButton *mpSecondButton;
    bool mRegionSelected = false;
    // A move or resize of the zone by the mouse is under way.
    bool mDragging = false;
    QRect mRectangles[RectangleCount];

    int mDragHandle = OuterFrame; // OuterFrame here means: moving the whole zone
    QPoint mDragStart;
    QRect mZoneAtDragStart;
};
