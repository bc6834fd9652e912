/*
 * Escapes text one character at a time. gpNeedsEscape picks characters by Unicode category, plus
 * the backslash; gpEscaped gives the replacement, and gpQuotedPath wraps the result in double
 * quotes.
 */
#include "TQLogEscape.h"

namespace {
bool gpNeedsEscape(QChar aChar)
{
    switch (aChar.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return aChar == QLatin1Char('\\');
    }
}

QString gpEscaped(QChar aChar)
{
    if (aChar == QLatin1Char('\\'))
        return QStringLiteral("\\\\");
    if (aChar.unicode() < 0x100)
        return QStringLiteral("\\x%1").arg(aChar.unicode(), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(aChar.unicode(), 4, 16, QLatin1Char('0'));
}
} // namespace

QString gpEscapeForLog(const QString &acText)
{
    QString result;
    // Leaves room for a few escapes beyond a plain copy.
    result.reserve(acText.size() + 16);
    for (const QChar c : acText) {
        if (gpNeedsEscape(c))
            result += gpEscaped(c);
        else
            result += c;
    }
    return result;
}

QString gpQuotedPath(const QString &acPath)
{
    return QLatin1Char('"') + gpEscapeForLog(acPath) + QLatin1Char('"');
}
