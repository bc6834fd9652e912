#pragma once

#include "LinuxBackend.h"

#include <QString>

// The folder below which the Linux platform reads the system (sysfs, proc): "/" unless the
// environment variable DRAVENLOOP_LAUNCHER_SYSTEM_ROOT names another (tests, trying the
// launcher without hardware). Never empty; read afresh on every call.
QString gpSystemRoot();
