#pragma once

#include <QString>

// A text from outside (a peer's descriptor, a path the system reports) made safe for one log
// line: control characters, format characters, line and paragraph separators become \xNN (up
// to U+00FF) or \uNNNN, and the backslash becomes \\, so the text can neither end the line nor
// pass for an escape. Everything else, blanks and non-ASCII letters included, stays as it is.
QString gpEscapeForLog(const QString &acText);

// A path for a message of one line (on standard error, in a log line): in double quotes,
// escaped as above.
QString gpQuotedPath(const QString &acPath);
