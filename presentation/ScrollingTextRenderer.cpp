/*
 * A looping QTimeLine counts frames from 0 to ten times the scroll distance on each pass. Every
 * frame change becomes a fractional pixel offset and a sgRepaintNeeded, and mpRender draws the
 * text moved left by that offset inside a clipped area.
 */
#include "ScrollingTextRenderer.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimeLine>

ScrollingTextRenderer::ScrollingTextRenderer(const QString &acText, int aScrollDistance,
                                             int aDurationMs, QObject *apParent)
    : QObject(apParent), mText(acText), mpScrollTimeLine(new QTimeLine(qMax(aDurationMs, 1), this))
{
    mpScrollTimeLine->setEasingCurve(QEasingCurve::Linear);
    mpScrollTimeLine->setLoopCount(0); // forever
    // A negative distance gives the range 0 to 0, so the offset stays 0; a distance of 200 gives
    // frames 0 to 2000, and frame 1234 becomes an offset of 123.4.
    mpScrollTimeLine->setFrameRange(0, qMax(aScrollDistance, 0) * 10);
    connect(mpScrollTimeLine, &QTimeLine::frameChanged, this,
            &ScrollingTextRenderer::mpOnScrollTimeLineFrameChanged);
}

void ScrollingTextRenderer::mpStart()
{
    mpScrollTimeLine->start();
}

void ScrollingTextRenderer::mpStop()
{
    mpScrollTimeLine->stop();
}

void ScrollingTextRenderer::mpRender(QPainter *apPainter, const QRect &acArea) const
{
    apPainter->save();
    apPainter->setClipRect(acArea);
    const QRectF textArea(acArea.x() - mScrollOffset, acArea.y(), acArea.width() + mScrollOffset,
                          acArea.height());
    apPainter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, mText);
    apPainter->restore();
}

void ScrollingTextRenderer::mpOnScrollTimeLineFrameChanged(int aFrame)
{
    mScrollOffset = aFrame / 10.0;
    emit sgRepaintNeeded();
}
