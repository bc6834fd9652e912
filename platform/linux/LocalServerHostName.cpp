/*
 * Returns uname's node name, or an empty array when uname fails.
 */
#include "LocalServerHostName.h"

#include <sys/utsname.h>

QByteArray gpLocalServerHostName()
{
    struct utsname names;
    return ::uname(&names) == 0 ? QByteArray(names.nodename) : QByteArray();
}
