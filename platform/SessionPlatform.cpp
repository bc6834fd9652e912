/*
 * Gives the SessionPlatform interface its default virtual destructor, defined here rather than
 * inline in the header.
 */
#include "SessionPlatform.h"

SessionPlatform::~SessionPlatform() = default;
