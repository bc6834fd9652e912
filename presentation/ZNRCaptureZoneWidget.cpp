/*
 * Keeps the capture zone as four integers and derives nine rectangles from it: an outer frame and
 * eight handles. mpUpdateButtonsAndHandles recomputes them on every zone change before they are
 * painted. A left press on a handle or inside the zone saves the zone and the press point, and
 * each move rebuilds the zone from that snapshot plus the mouse offset. Clicking the select-region
 * button runs two connections in order: the slot enters the selected state, then the zone is
 * reported.
 */
#include "ZNRCaptureZoneWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {
// %1 takes a colour name: the exit colour once in the constructor, and the chosen colour on each
// layout of the select-region button.
const char *const kButtonStyle =
    "QPushButton{background-color:%1;color:#ffffff;margin:2px;border-style:solid;"
    "border-color:#000000;border-width:1px;border-radius:3px;}";
const char *const kExitButtonColor = "#505050";

// A corner handle passes two of these four tests and a side handle one; OuterFrame passes none.
bool gpMovesLeftEdge(int aHandle)
{
    using Z = ZNRCaptureZoneWidget;
    return aHandle == Z::TopLeftHandle || aHandle == Z::LeftHandle || aHandle == Z::BottomLeftHandle;
}

bool gpMovesRightEdge(int aHandle)
{
    using Z = ZNRCaptureZoneWidget;
    return aHandle == Z::TopRightHandle || aHandle == Z::RightHandle
           || aHandle == Z::BottomRightHandle;
}

bool gpMovesTopEdge(int aHandle)
{
    using Z = ZNRCaptureZoneWidget;
    return aHandle == Z::TopLeftHandle || aHandle == Z::TopHandle || aHandle == Z::TopRightHandle;
}

bool gpMovesBottomEdge(int aHandle)
{
    using Z = ZNRCaptureZoneWidget;
    return aHandle == Z::BottomLeftHandle || aHandle == Z::BottomHandle
           || aHandle == Z::BottomRightHandle;
}
} // namespace

ZNRCaptureZoneWidget::ZNRCaptureZoneWidget(const QColor &acButtonColor, QWidget *apParent)
    : QWidget(apParent), mButtonColor(acButtonColor),
      mpFirstButton(mpCreateButton(QStringLiteral("\u2713"), QStringLiteral("selectRegionButton"))),
      mpSecondButton(mpCreateButton(QStringLiteral("\u00d7"), QStringLiteral("exitButton")))
{
    if (apParent == nullptr)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    mpFirstButton->setToolTip(tr("Select this region"));
    mpSecondButton->setToolTip(tr("Exit"));
    mpSecondButton->setStyleSheet(QString::fromLatin1(kButtonStyle).arg(kExitButtonColor));
    // Qt calls the slots of one signal in the order they were connected, so this connection must
    // stay before the one that emits sgRegionSelected.
    connect(mpFirstButton, SIGNAL(clicked()), this, SLOT(mpOnSelectRegionButtonClicked()));
    // After the slot has taken the new state: report the region just confirmed.
    connect(mpFirstButton, &QPushButton::clicked, this, &ZNRCaptureZoneWidget::mpEmitRegionSelected);
    connect(mpSecondButton, &QPushButton::clicked, this, &ZNRCaptureZoneWidget::sgExitButtonClicked);
    mpUpdateButtonsAndHandles();
}

QPushButton *ZNRCaptureZoneWidget::mpCreateButton(const QString &acText,
                                                  const QString &acObjectName)
{
    auto *button = new QPushButton(acText, this);
    button->setObjectName(acObjectName);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QRect ZNRCaptureZoneWidget::mpGetZone() const
{
    return QRect(mZoneX, mZoneY, mZoneWidth, mZoneHeight);
}

void ZNRCaptureZoneWidget::mpSetZone(const QRect &acZone)
{
    mZoneX = acZone.x();
    mZoneY = acZone.y();
    mZoneWidth = acZone.width();
    mZoneHeight = acZone.height();
    mpUpdateButtonsAndHandles();
}

void ZNRCaptureZoneWidget::mpUpdateButtonsAndHandles()
{
    const int x = mZoneX, y = mZoneY, w = mZoneWidth, h = mZoneHeight;
    const int s = mButtonSize, e = mHandleSize;
    if (!mRegionSelected) {
        // The buttons sit centred on the zone's top edge but never above the widget: y = 4 with s
        // = 20 gives 4 - 10 = -6, which is raised to 0.
        const int top = std::max(y - s / 2, 0);
        // The buttons are laid out leftwards from the zone's right edge. With x = 100, w = 300 and
        // s = 20, the select-region button starts at 360 and the exit button at 340. Once the
        // region is selected, the hidden buttons are no longer moved.
        mpFirstButton->setGeometry(x + w - 2 * s, top, s, s);
        mpFirstButton->setStyleSheet(QString::fromLatin1(kButtonStyle).arg(mButtonColor.name()));
        mpSecondButton->setGeometry(x + w - 3 * s, top, s, s);
    }
    const int w2 = w / 2, h2 = h / 2;
    // Side handles cover the middle half of their side: w = 200 gives w2 = 100 and mx = x + 50,
    // spanning x + 50 to x + 150. Corner handles are e by e squares just outside the zone's
    // corners.
    const int mx = x + w2 / 2, my = y + h2 / 2;
    mRectangles[OuterFrame] = QRect(x - s, y - s, w + 2 * s, h + 2 * s);
    mRectangles[TopLeftHandle] = QRect(x - e, y - e, e, e);
    mRectangles[TopHandle] = QRect(mx, y - e, w2, e);
    mRectangles[TopRightHandle] = QRect(x + w, y - e, e, e);
    mRectangles[RightHandle] = QRect(x + w, my, e, h2);
    mRectangles[BottomRightHandle] = QRect(x + w, y + h, e, e);
    mRectangles[BottomHandle] = QRect(mx, y + h, w2, e);
    mRectangles[BottomLeftHandle] = QRect(x - e, y + h, e, e);
    mRectangles[LeftHandle] = QRect(x - e, my, e, h2);
    update();
}

void ZNRCaptureZoneWidget::mpOnSelectRegionButtonClicked()
{
    // Clearing mDragging cancels any drag begun before the click. The mouse grab keeps mouse
    // events coming to this widget. The layout call recomputes the handles and leaves the hidden
    // buttons where they are.
    mRegionSelected = true;
    mDragging = false;
    mpFirstButton->hide();
    mpSecondButton->hide();
    grabMouse();
    mpUpdateButtonsAndHandles();
}

void ZNRCaptureZoneWidget::mpEmitRegionSelected()
{
    emit sgRegionSelected(mZoneX, mZoneY, mZoneWidth, mZoneHeight);
}

void ZNRCaptureZoneWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QPen dashed(mButtonColor, 1, Qt::DashLine);
    painter.setPen(dashed);
    // A one-pixel pen draws a QRect one pixel past its right and bottom edges, so the frame is
    // shrunk by one to stay inside the rectangle.
    painter.drawRect(mRectangles[OuterFrame].adjusted(0, 0, -1, -1));
    painter.setPen(QPen(mButtonColor, 1));
    painter.drawRect(mpGetZone().adjusted(-1, -1, 0, 0)); // the line just outside the zone
    for (int handle = TopLeftHandle; handle < RectangleCount; ++handle)
        painter.fillRect(mRectangles[handle], mButtonColor);
}

int ZNRCaptureZoneWidget::mpRectangleAt(const QPoint &acPosition) const
{
    // Handles are tested before the zone, so a handle wins where the two overlap. The band between
    // the zone and the outer frame, away from the handles, gives -1.
    for (int handle = TopLeftHandle; handle < RectangleCount; ++handle) {
        if (mRectangles[handle].contains(acPosition))
            return handle;
    }
    return mpGetZone().contains(acPosition) ? int(OuterFrame) : -1;
}

QRect ZNRCaptureZoneWidget::mpDraggedZone(const QPoint &acDelta) const
{
    if (mDragHandle == OuterFrame)
        return mZoneAtDragStart.translated(acDelta);
    // With the right handle, a zone at x 100 of width 50 dragged 80 pixels to the left gives right
    // = max(70, 101) = 101, a width of 1.
    int left = mZoneAtDragStart.x(), top = mZoneAtDragStart.y();
    int right = left + mZoneAtDragStart.width(), bottom = top + mZoneAtDragStart.height();
    // An edge stops one pixel before the opposite one: the zone never turns inside out.
    if (gpMovesLeftEdge(mDragHandle))
        left = std::min(left + acDelta.x(), right - 1);
    if (gpMovesRightEdge(mDragHandle))
        right = std::max(right + acDelta.x(), left + 1);
    if (gpMovesTopEdge(mDragHandle))
        top = std::min(top + acDelta.y(), bottom - 1);
    if (gpMovesBottomEdge(mDragHandle))
        bottom = std::max(bottom + acDelta.y(), top + 1);
    return QRect(left, top, right - left, bottom - top);
}

void ZNRCaptureZoneWidget::mousePressEvent(QMouseEvent *apEvent)
{
    // A right press anywhere asks for a context menu at the global position and never starts a
    // drag.
    if (apEvent->button() == Qt::RightButton) {
        emit sgContextMenuRequested(apEvent->globalPos().x(), apEvent->globalPos().y());
        return;
    }
    const int rectangle = mpRectangleAt(apEvent->pos());
    if (apEvent->button() != Qt::LeftButton || rectangle < 0)
        return;
    mDragging = true;
    mDragHandle = rectangle;
    // Each move is computed from this press point and zone snapshot, not from the previous move,
    // so a clamped edge follows the mouse again once it comes back.
    mDragStart = apEvent->pos();
    mZoneAtDragStart = mpGetZone();
}

void ZNRCaptureZoneWidget::mouseMoveEvent(QMouseEvent *apEvent)
{
    if (mDragging)
        mpSetZone(mpDraggedZone(apEvent->pos() - mDragStart));
}

void ZNRCaptureZoneWidget::mouseReleaseEvent(QMouseEvent *apEvent)
{
    if (apEvent->button() != Qt::LeftButton || !mDragging)
        return;
    mDragging = false;
    // Before selection a drag only changes the zone; after selection, each release also reports
    // it.
    if (mRegionSelected)
        mpEmitRegionSelected();
}

void ZNRCaptureZoneWidget::hideEvent(QHideEvent *apEvent)
{
    // A hidden widget must not keep every mouse event of the application.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    QWidget::hideEvent(apEvent);
}
