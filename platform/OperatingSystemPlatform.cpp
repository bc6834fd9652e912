/*
 * Defines the seam's virtual destructor outside the class.
 */
#include "OperatingSystemPlatform.h"

OperatingSystemPlatform::~OperatingSystemPlatform() = default;
