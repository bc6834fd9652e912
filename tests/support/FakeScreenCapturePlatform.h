#pragma once

#include "ScreenCapturePlatform.h"

#include <QHash>
#include <QPoint>
#include <QStringList>

// A screen-capture platform whose every step can fail; it logs each call in `calls` and
// installs itself while it lives. Its "display" shows pixelAt(x, y) at desktop position
// (x, y); bitmaps are sizes only, their pixels are produced when they are read.
class FakeScreenCapturePlatform : public ScreenCapturePlatform
{
public:

    static quint32 pixelAt(int aX, int aY)
    {
        return 0xff000000u | (quint32(aY & 0xfff) << 12) | quint32(aX & 0xfff);
    }

    QRect mpPrimaryScreenRect() override
    {
        calls << "rect";
        return rect;
    }
    Handle mpOpenScreen() override { return mpOpen("screen", failOpenScreen); }
    Handle mpOpenMemoryContext(Handle aScreen) override
    {
        return mpOpen(contexts.value(aScreen) == "screen" ? "memory" : "bad", failMemory);
    }
    void mpDeleteContext(Handle aContext) override
    {
        calls << "deleteContext " + contexts.take(aContext);
        selected.remove(aContext);
    }
    Handle mpCreateBitmap(Handle, int aWidth, int aHeight) override
    {
        calls << QString("createBitmap %1x%2").arg(aWidth).arg(aHeight);
        if (failBitmap)
            return mpFail(0);
        bitmaps.insert(++lastHandle, Bitmap{QSize(aWidth, aHeight), QPoint(), false});
        return lastHandle;
    }
    void mpDeleteBitmap(Handle aBitmap) override
    {
        const QSize size = bitmaps.take(aBitmap).size;
        calls << QString("deleteBitmap %1x%2").arg(size.width()).arg(size.height());
    }
    Handle mpSelectBitmap(Handle aMemory, Handle aBitmap) override
    {
        calls << (aBitmap ? "select bitmap" : "select none");
        const Handle previous = selected.value(aMemory);
        selected.insert(aMemory, aBitmap);
        return previous;
    }
    void mpFillBlack(Handle aMemory, int aWidth, int aHeight) override
    {
        calls << QString("fillBlack %1x%2").arg(aWidth).arg(aHeight);
        bitmaps[selected.value(aMemory)].copied = false;
    }
    bool mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen, int aX, int aY,
                quint32 aOperation) override
    {
        calls << QString("copy (%1,%2) %3x%4 %5 from %6")
                     .arg(aX).arg(aY).arg(aWidth).arg(aHeight)
                     .arg(aOperation, 8, 16, QChar('0'))
                     .arg(contexts.value(aScreen));
        if (failCopy)
            return mpFail(false);
        Bitmap &bitmap = bitmaps[selected.value(aMemory)];
        bitmap.source = QPoint(aX, aY);
        bitmap.copied = true;
        return true;
    }
    Handle mpGetReadContext() override { return mpOpen("read", false); }
    void mpReleaseReadContext(Handle aContext) override
    {
        calls << "releaseReadContext " + contexts.take(aContext);
    }
    bool mpGetBitmapSize(Handle aBitmap, QSize *apSize) override
    {
        calls << "bitmapSize";
        if (failSize || !bitmaps.contains(aBitmap))
            return mpFail(false);
        *apSize = bitmaps.value(aBitmap).size + QSize(0, extraRows);
        return true;
    }
    bool mpReadBitmap(Handle aContext, Handle aBitmap, int aLines, uchar *apDestination) override
    {
        calls << QString("read %1 lines%2").arg(aLines).arg(apDestination ? "" : " (no destination)");
        if (failRead || contexts.value(aContext) != "read" || !bitmaps.contains(aBitmap))
            return mpFail(false);
        const Bitmap bitmap = bitmaps.value(aBitmap);
        auto *row = reinterpret_cast<quint32 *>(apDestination);
        for (int y = 0; apDestination && y < aLines; ++y)
            for (int x = 0; x < bitmap.size.width(); ++x)
                *row++ = bitmap.copied ? pixelAt(bitmap.source.x() + x, bitmap.source.y() + y)
                                       : 0xff000000u;
        return true;
    }
    int mpLastError() override { return lastError; }
    QString mpSystemErrorText(int aCode) override
    {
        return aCode == error ? errorText : QString();
    }

    // What the test sets.
    QRect rect = QRect(0, 0, 4, 3);
    bool failOpenScreen = false;
    bool failMemory = false;
    bool failBitmap = false;
    bool failCopy = false;
    bool failSize = false;
    bool failRead = false;
    int extraRows = 0; // a bitmap that claims to be taller than it was made
    int error = 5;
    QString errorText = QStringLiteral("Access is denied.\r\n");

    // What the test reads.
    struct Bitmap
    {
        QSize size;
        QPoint source;
        bool copied = false;
    };
    QStringList calls;
    QHash<Handle, QString> contexts; // open contexts and their kinds
    QHash<Handle, Bitmap> bitmaps;   // bitmaps not deleted
    QHash<Handle, Handle> selected;
    int lastError = 0;

private:
    Handle mpOpen(const QString &acKind, bool aFail)
    {
        calls << "open " + acKind;
        if (aFail)
            return mpFail(0);
        contexts.insert(++lastHandle, acKind);
        return lastHandle;
    }
    template <typename T>
    T mpFail(T aResult)
    {
        lastError = error;
        return aResult;
    }

    Handle lastHandle = 0;
    const PlatformInstallation<ScreenCapturePlatform> mInstallation{this};
};
