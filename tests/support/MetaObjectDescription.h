#pragma once

#include <QMetaMethod>
#include <QMetaObject>
#include <QStringList>

// The methods a class adds to its meta-object, one line each, for tests that pin a meta-object:
// "index access kind signature [argument names]", the index counted from the class's first
// own method, e.g. "1 protected slot mpSlotLogEvent(TQLoggerItem) [logitem]".
inline QString gpMetaMethodAccess(QMetaMethod::Access aAccess)
{
    switch (aAccess) {
    case QMetaMethod::Private: return QStringLiteral("private");
    case QMetaMethod::Protected: return QStringLiteral("protected");
    case QMetaMethod::Public: return QStringLiteral("public");
    }
    return QStringLiteral("?");
}

inline QString gpMetaMethodKind(QMetaMethod::MethodType aType)
{
    switch (aType) {
    case QMetaMethod::Signal: return QStringLiteral("signal");
    case QMetaMethod::Slot: return QStringLiteral("slot");
    case QMetaMethod::Method: return QStringLiteral("method");
    case QMetaMethod::Constructor: return QStringLiteral("constructor");
    }
    return QStringLiteral("?");
}

inline QStringList gpDescribeOwnMethods(const QMetaObject &acMeta)
{
    QStringList methods;
    for (int i = acMeta.methodOffset(); i < acMeta.methodCount(); ++i) {
        const QMetaMethod method = acMeta.method(i);
        QStringList names;
        for (const QByteArray &name : method.parameterNames())
            names.append(QString::fromLatin1(name));
        methods.append(QStringLiteral("%1 %2 %3 %4 [%5]")
                           .arg(i - acMeta.methodOffset())
                           .arg(gpMetaMethodAccess(method.access()),
                                gpMetaMethodKind(method.methodType()),
                                QString::fromLatin1(method.methodSignature()),
                                names.join(QLatin1Char(','))));
    }
    return methods;
}
