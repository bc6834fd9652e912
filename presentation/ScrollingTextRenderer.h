#pragma once

#include <QObject>

class QPainter;
class QRect;
class QTimeLine;

// Scrolls a line of text from right to left: a looping timeline's frame number becomes the
// scroll offset (ten frames to a pixel), and each change asks for a repaint.
class ScrollingTextRenderer : public QObject
{
    Q_OBJECT

public:
    // aDurationMs is the time one pass over aScrollDistance pixels takes.
    ScrollingTextRenderer(const QString &acText, int aScrollDistance, int aDurationMs,
                          QObject *apParent = nullptr);

    void mpStart();
    void mpStop();
    double mpGetScrollOffset() const { return mScrollOffset; }
    // Draws the text into acArea, shifted left by the scroll offset.
    void mpRender(QPainter *apPainter, const QRect &acArea) const;

signals:
    void sgRepaintNeeded();

private slots:
    void mpOnScrollTimeLineFrameChanged(int aFrame);

private:
    double mScrollOffset = 0.0;
    QString mText;
    QTimeLine *mpScrollTimeLine;
};
