/*
 * Defines the device interface's virtual destructor out of line, in one place.
 */
#include "DevicePlatform.h"

DevicePlatform::~DevicePlatform() = default;
