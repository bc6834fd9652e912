/*
 * Defines the clock interface's virtual destructor out of line, in one place.
 */
#include "ClockPlatform.h"

ClockPlatform::~ClockPlatform() = default;
