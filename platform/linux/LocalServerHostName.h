#pragma once

#include "LinuxBackend.h"

#include <QByteArray>

// The machine's host name as the system gives it (uname's node name), byte for byte: the
// <host> of the folder of local servers below the cache folder (gpLocalServerFolderName).
QByteArray gpLocalServerHostName();
