/*
 * Draws the current frame of an ImageSequence into its geometry and fades it in over a QTimeLine
 * from each start. Frame changes from the sequence and each fade step come out as sgFrameChanged
 * to ask for a repaint. When the sequence finishes, the element disconnects and forgets it, so
 * painting draws nothing from then on. The drawn opacity is the element's opacity times the fade
 * value.
 */
#include "PixmapUserInterfaceElement.h"

#include "ImageSequence.h"

#include <QPainter>
#include <QTimeLine>

PixmapUserInterfaceElement::PixmapUserInterfaceElement(ImageSequence *apSequence,
                                                       int aFadeDurationMs, QObject *apParent)
    : UserInterfaceElement(apParent), mpImageSequence(apSequence),
      mpFadeTimeLine(new QTimeLine(qMax(aFadeDurationMs, 1), this))
{
    connect(mpFadeTimeLine, SIGNAL(valueChanged(qreal)), this,
            SLOT(mpOnFadeTimeLineValueChanged(double)));
    connect(mpFadeTimeLine, SIGNAL(finished()), this, SLOT(mpOnFadeTimeLineFinished()));
    if (mpImageSequence == nullptr)
        return;
    // Signal-to-signal: each frame change of the sequence is re-emitted by this element.
    connect(mpImageSequence, SIGNAL(sgFrameChanged()), this, SIGNAL(sgFrameChanged()));
    connect(mpImageSequence, SIGNAL(sgSequenceFinished()), this,
            SLOT(mpOnImageSequenceFinished()));
}

void PixmapUserInterfaceElement::mpStart()
{
    mFadeOpacity = 0.0f;
    mpFadeTimeLine->stop();
    // Rewinding before starting makes every start fade in again from 0.
    mpFadeTimeLine->setCurrentTime(0);
    mpFadeTimeLine->start();
    if (mpImageSequence == nullptr)
        return;
    mPlaying = true;
    mpImageSequence->mpStart();
}

void PixmapUserInterfaceElement::mpPaint(QPainter *apPainter)
{
    if (mpImageSequence == nullptr)
        return;
    const QPixmap frame = mpImageSequence->mpGetCurrentFrame();
    if (frame.isNull())
        return;
    apPainter->save();
    // An element opacity of 0.8 at fade 0.5 draws at 0.4.
    apPainter->setOpacity(mpGetOpacity() * double(mFadeOpacity));
    // The frame is scaled into the element's geometry rectangle.
    apPainter->drawPixmap(mpGetGeometry(), frame);
    apPainter->restore();
}

void PixmapUserInterfaceElement::mpOnImageSequenceFinished()
{
    mPlaying = false;
    if (mpImageSequence == nullptr)
        return;
    QObject::disconnect(mpImageSequence, SIGNAL(sgFrameChanged()), this,
                        SIGNAL(sgFrameChanged()));
    QObject::disconnect(mpImageSequence, SIGNAL(sgSequenceFinished()), this,
                        SLOT(mpOnImageSequenceFinished()));
    // The sequence is not deleted here, only forgotten; a later mpStart then runs the fade alone.
    mpImageSequence = nullptr;
}

void PixmapUserInterfaceElement::mpOnFadeTimeLineValueChanged(double aNewValue)
{
    mFadeOpacity = float(aNewValue);
    emit sgFrameChanged();
}

void PixmapUserInterfaceElement::mpOnFadeTimeLineFinished()
{
    // Forces full opacity at the end even if the last step stopped short of 1.
    mFadeOpacity = 1.0f;
    emit sgFrameChanged();
}
