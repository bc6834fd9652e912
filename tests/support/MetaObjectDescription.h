#pragma once

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QStringList>

// Meta-objects travel in test tables.
Q_DECLARE_METATYPE(const QMetaObject *)

// What a class adds to its meta-object, one line a method, for tests that pin a class's signals
// and slots: "index access kind signature [argument names]", the index counted from the class's
// own first method.
inline QString gpDescribeAccess(QMetaMethod::Access aAccess)
{
    switch (aAccess) {
    case QMetaMethod::Private: return QStringLiteral("private");
    case QMetaMethod::Protected: return QStringLiteral("protected");
    case QMetaMethod::Public: return QStringLiteral("public");
    }
    return QStringLiteral("?");
}

inline QString gpDescribeKind(QMetaMethod::MethodType aType)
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
                           .arg(gpDescribeAccess(method.access()), gpDescribeKind(method.methodType()),
                                QString::fromLatin1(method.methodSignature()),
                                names.join(QLatin1Char(','))));
    }
    return methods;
}

// The whole of what a class adds: "class Name : Base" first, then its own methods as above, then
// one line for each property, enumerator, class info or constructor of its own. A test compares
// this with the list it expects, so that anything added or moved shows.
inline QStringList gpDescribeClass(const QMetaObject &acMeta)
{
    const QMetaObject *base = acMeta.superClass();
    QStringList lines{QStringLiteral("class %1 : %2")
                          .arg(QString::fromLatin1(acMeta.className()),
                               base ? QString::fromLatin1(base->className()) : QString())};
    lines += gpDescribeOwnMethods(acMeta);
    for (int i = acMeta.propertyOffset(); i < acMeta.propertyCount(); ++i)
        lines.append(QStringLiteral("property %1").arg(QString::fromLatin1(acMeta.property(i).name())));
    for (int i = acMeta.enumeratorOffset(); i < acMeta.enumeratorCount(); ++i)
        lines.append(QStringLiteral("enumerator %1").arg(QString::fromLatin1(acMeta.enumerator(i).name())));
    for (int i = acMeta.classInfoOffset(); i < acMeta.classInfoCount(); ++i)
        lines.append(QStringLiteral("class info %1").arg(QString::fromLatin1(acMeta.classInfo(i).name())));
    for (int i = 0; i < acMeta.constructorCount(); ++i)
        lines.append(QStringLiteral("constructor %1")
                         .arg(QString::fromLatin1(acMeta.constructor(i).methodSignature())));
    return lines;
}
