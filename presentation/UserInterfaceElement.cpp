/*
 * Three QTimeLines, one each for geometry, scale and opacity, drive the element's animated
 * properties. Starting an animation takes the current value as the start and restarts that
 * timeline. Each value step sets the property to the blend of start and target and emits
 * sgFrameChanged. The timeline's end sets the exact target, emits sgFrameChanged and then the
 * property's own finished signal. mpSetGeometry jumps without animating and cancels a running
 * geometry animation.
 */
#include "UserInterfaceElement.h"

#include <QTimeLine>

namespace {
double gpInterpolate(double aFrom, double aTo, double aProgress)
{
    return aFrom + (aTo - aFrom) * aProgress;
}

// Rounds the blended value to the nearest integer: from 10 to 21 at progress 0.5 gives 15.5, which
// becomes 16.
int gpInterpolate(int aFrom, int aTo, double aProgress)
{
    return qRound(gpInterpolate(double(aFrom), double(aTo), aProgress));
}
} // namespace

UserInterfaceElement::UserInterfaceElement(QObject *apParent)
    : QObject(apParent), mpGeometryTimeLine(new QTimeLine(1000, this)),
      mpScaleTimeLine(new QTimeLine(1000, this)), mpOpacityTimeLine(new QTimeLine(1000, this))
{
    // Member pointers to virtual slots: derived classes' overrides are called.
    connect(mpGeometryTimeLine, &QTimeLine::valueChanged, this,
            &UserInterfaceElement::mpOnGeometryTimeLineValueChanged);
    connect(mpGeometryTimeLine, &QTimeLine::finished, this,
            &UserInterfaceElement::mpOnGeometryTimeLineFinished);
    connect(mpScaleTimeLine, &QTimeLine::valueChanged, this,
            &UserInterfaceElement::mpOnScaleTimeLineValueChanged);
    connect(mpScaleTimeLine, &QTimeLine::finished, this,
            &UserInterfaceElement::mpOnScaleTimeLineFinished);
    connect(mpOpacityTimeLine, &QTimeLine::valueChanged, this,
            &UserInterfaceElement::mpOnOpacityTimeLineValueChanged);
    connect(mpOpacityTimeLine, &QTimeLine::finished, this,
            &UserInterfaceElement::mpOnOpacityTimeLineFinished);
}

void UserInterfaceElement::mpPaint(QPainter *)
{
}

QRect UserInterfaceElement::mpGetGeometry() const
{
    return mGeometry;
}

void UserInterfaceElement::mpSetGeometry(const QRect &acGeometry)
{
    // Stopped first so that a pending step of an earlier animation cannot overwrite the geometry
    // set here.
    mpGeometryTimeLine->stop();
    mGeometry = acGeometry;
    mGeometryTarget = acGeometry;
    emit sgFrameChanged();
}

void UserInterfaceElement::mpAnimateGeometry(const QRect &acTarget, int aDurationMs)
{
    // The start is the value standing now, so retargeting in mid-animation continues from the
    // current rectangle rather than jumping back to the earlier start.
    mGeometryStart = mGeometry;
    mGeometryTarget = acTarget;
    mpRestart(mpGeometryTimeLine, aDurationMs);
}

double UserInterfaceElement::mpGetScale() const
{
    return mScale;
}

void UserInterfaceElement::mpAnimateScale(double aTarget, int aDurationMs)
{
    mScaleStart = mScale;
    mScaleTarget = aTarget;
    mpRestart(mpScaleTimeLine, aDurationMs);
}

double UserInterfaceElement::mpGetOpacity() const
{
    return mOpacity;
}

void UserInterfaceElement::mpAnimateOpacity(double aTarget, int aDurationMs)
{
    mOpacityStart = mOpacity;
    mOpacityTarget = aTarget;
    mpRestart(mpOpacityTimeLine, aDurationMs);
}

void UserInterfaceElement::mpRestart(QTimeLine *apTimeLine, int aDurationMs)
{
    // Stopping and rewinding to 0 makes a running or finished timeline begin a fresh pass. The
    // duration is kept at least 1 ms, so 0 or a negative value still runs and ends almost at once.
    apTimeLine->stop();
    apTimeLine->setDuration(qMax(aDurationMs, 1));
    apTimeLine->setCurrentTime(0);
    apTimeLine->start();
}

void UserInterfaceElement::mpOnGeometryTimeLineValueChanged(double aNewValue)
{
    // Each component is blended on its own: an x going from 0 to 100 at progress 0.25 gives 25.
    mGeometry = QRect(gpInterpolate(mGeometryStart.x(), mGeometryTarget.x(), aNewValue),
                      gpInterpolate(mGeometryStart.y(), mGeometryTarget.y(), aNewValue),
                      gpInterpolate(mGeometryStart.width(), mGeometryTarget.width(), aNewValue),
                      gpInterpolate(mGeometryStart.height(), mGeometryTarget.height(), aNewValue));
    emit sgFrameChanged();
}

void UserInterfaceElement::mpOnGeometryTimeLineFinished()
{
    // Assigns the target outright instead of relying on the last interpolated step to have reached
    // it.
    mGeometry = mGeometryTarget;
    emit sgFrameChanged();
    emit sgGeometryAnimationFinished();
}

void UserInterfaceElement::mpOnScaleTimeLineValueChanged(double aNewValue)
{
    mScale = gpInterpolate(mScaleStart, mScaleTarget, aNewValue);
    emit sgFrameChanged();
}

void UserInterfaceElement::mpOnScaleTimeLineFinished()
{
    mScale = mScaleTarget;
    emit sgFrameChanged();
    emit sgScaleAnimationFinished();
}

void UserInterfaceElement::mpOnOpacityTimeLineValueChanged(double aNewValue)
{
    mOpacity = gpInterpolate(mOpacityStart, mOpacityTarget, aNewValue);
    emit sgFrameChanged();
}

void UserInterfaceElement::mpOnOpacityTimeLineFinished()
{
    mOpacity = mOpacityTarget;
    emit sgFrameChanged();
    emit sgOpacityAnimationFinished();
}
