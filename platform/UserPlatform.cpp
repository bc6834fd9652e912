/*
 * Gives the UserPlatform interface its default virtual destructor, defined here rather than inline
 * in the header.
 */
#include "UserPlatform.h"

UserPlatform::~UserPlatform() = default;
