#pragma once

#include "UserInterfaceElement.h"

#include <QPointer>

class ImageSequence;
class QTimeLine;

// Shows the frames of an image sequence in the element's geometry and fades in when started.
// Each new frame of the sequence re-emits the element's sgFrameChanged until the sequence
// finishes; then the element lets go of it.
class PixmapUserInterfaceElement : public UserInterfaceElement
{
    Q_OBJECT

public:
    // apSequence is not owned and may be null; the element forgets it when it is destroyed.
    PixmapUserInterfaceElement(ImageSequence *apSequence, int aFadeDurationMs,
                               QObject *apParent = nullptr);

    // Starts the sequence and the fade-in from fully transparent.
    void mpStart();
    void mpPaint(QPainter *apPainter) override;

    float mpGetFadeOpacity() const { return mFadeOpacity; }
    ImageSequence *mpGetImageSequence() const { return mpImageSequence; }
    // True from the start until the sequence finishes.
    bool mpIsPlaying() const { return mPlaying; }

private slots:
    void mpOnImageSequenceFinished();
    void mpOnFadeTimeLineValueChanged(double aNewValue);
    void mpOnFadeTimeLineFinished();

private:
    float mFadeOpacity = 0.0f;
    QPointer<ImageSequence> mpImageSequence;
    bool mPlaying = false;
    QTimeLine *mpFadeTimeLine;
};
