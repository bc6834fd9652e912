#pragma once

#include <QWidget>

// The overlay widget of the capture tools; it has no signals, slots or behaviour of its own.
class ZNROverlayRendererWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZNROverlayRendererWidget(QWidget *apParent = nullptr) : QWidget(apParent) {}
};
