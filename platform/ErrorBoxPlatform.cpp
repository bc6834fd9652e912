/*
 * Defines the error box interface's virtual destructor out of line, in one place.
 */
#include "ErrorBoxPlatform.h"

ErrorBoxPlatform::~ErrorBoxPlatform() = default;
