#pragma once

#include <QString>

// The largest socket path, in bytes of UTF-8, that a Linux socket address can hold.
constexpr int kLocalServerMaxPathBytes = 107;

// The file name of a server name within its folder. The name is used unchanged when it is
// not empty, is neither "." nor "..", holds no '/' and no NUL character, and
// "<folder>/<name>" takes at most 107 bytes of UTF-8. Any other name becomes "dravenloop-"
// followed by the first 32 lower-case hex digits of the SHA-256 of the name's UTF-8 bytes.
QString gpLocalServerFileName(const QString &acName, const QString &acFolder);

// The name of the folder of local servers below the cache folder: "dravenloop-" followed by
// the host name, so that a home shared by several machines holds one folder for each. Each
// byte of the host name other than an ASCII letter or digit, '-', '.', '_' or '~' becomes '%'
// and two upper-case hex digits, so the name stays one harmless path component ("a/b" gives
// "dravenloop-a%2Fb"), and different host names give different folders.
QString gpLocalServerFolderName(const QByteArray &acHostName);
