#pragma once

#include <QObject>
#include <QRect>

class QPainter;
class QTimeLine;

// Base of the presentation elements animated in geometry, scale and opacity. Each animation
// runs on a timeline of its own whose value (0 to 1) moves the property from where it stood
// at the animation's start towards its target.
class UserInterfaceElement : public QObject
{
    Q_OBJECT

public:
    explicit UserInterfaceElement(QObject *apParent = nullptr);

    virtual void mpPaint(QPainter *apPainter);
    virtual QRect mpGetGeometry() const;
    virtual void mpSetGeometry(const QRect &acGeometry);
    virtual void mpAnimateGeometry(const QRect &acTarget, int aDurationMs);
    virtual double mpGetScale() const;
    virtual void mpAnimateScale(double aTarget, int aDurationMs);
    virtual double mpGetOpacity() const;
    virtual void mpAnimateOpacity(double aTarget, int aDurationMs);

signals:
    void sgFrameChanged();
    void sgGeometryAnimationFinished();
    void sgOpacityAnimationFinished();
    void sgScaleAnimationFinished();

protected slots:
    virtual void mpOnGeometryTimeLineValueChanged(double aNewValue);
    virtual void mpOnGeometryTimeLineFinished();
    virtual void mpOnScaleTimeLineValueChanged(double aNewValue);
    virtual void mpOnScaleTimeLineFinished();
    virtual void mpOnOpacityTimeLineValueChanged(double aNewValue);
    virtual void mpOnOpacityTimeLineFinished();

private:
    static void mpRestart(QTimeLine *apTimeLine, int aDurationMs);

    QRect mGeometry;
    QRect mGeometryStart;
    QRect mGeometryTarget;
    double mScale = 1.0;
    double mScaleStart = 1.0;
    double mScaleTarget = 1.0;
    double mOpacity = 1.0;
    double mOpacityStart = 1.0;
    double mOpacityTarget = 1.0;
    QTimeLine *mpGeometryTimeLine;
    QTimeLine *mpScaleTimeLine;
    QTimeLine *mpOpacityTimeLine;
};
