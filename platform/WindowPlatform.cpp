/*
 * Gives the WindowPlatform interface its default virtual destructor, defined here rather than
 * inline in the header.
 */
#include "WindowPlatform.h"

WindowPlatform::~WindowPlatform() = default;
