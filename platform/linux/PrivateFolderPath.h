#pragma once

#include "LinuxBackend.h"

#include <QString>

// A folder that only this user (and root) can change, found one folder at a time from "/":
//
// - symbolic links are followed everywhere but in the last component, which must be a real
//   folder; the answer is the resolved path, free of links;
// - every folder on that resolved path, "/" included, must be owned by this user or by root
//   and writable by nobody else (no write access for group or others, sticky bit or not);
// - the last folder must be owned by this user, with no access at all for group or others.
//
// A folder on the way need not be readable by this user, only passable: root's /home of mode
// 0711 on a shared host is fine.
//
// So nobody but this user and root can move, replace or enter anything on the path once it
// was checked (the rule ssh applies to the folders above a user's keys). With aCreate, a
// missing folder on the way is created with mode 0700 inside the folder just checked (never
// through a link that could change meanwhile). Empty when the path does not qualify, with the
// reason in aError; acPath must be absolute and should be clean (no "." or ".." components
// of its own; those of link targets are followed as the system does).
QString gpResolvePrivateFolder(const QString &acPath, bool aCreate, QString &aError);
