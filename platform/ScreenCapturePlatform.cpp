/*
 * Defines the seam's virtual destructor outside the class.
 */
#include "ScreenCapturePlatform.h"

ScreenCapturePlatform::~ScreenCapturePlatform() = default;
