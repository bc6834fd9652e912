/*
 * Simulates the capture sequence a caller walks through: open the screen, open a memory context
 * from it, create a bitmap, select it into the memory context, fill or copy into it, then read it
 * through a read context. Contexts and bitmaps draw handles from one counter starting at 1, so
 * each handle is unique and 0 means failure. mSelected ties each memory context to its current
 * bitmap. A copy records its source point so that a later read can synthesise the pixels that area
 * showed. Each failure flag makes its step return the failure value and set mLastError through
 * mpFail.
 */
#pragma once

#include "ScreenCapturePlatform.h"

#include <QHash>
#include <QPoint>
#include <QStringList>

// A screen-capture platform whose every step can fail; it logs each call in `mCalls` and
// installs itself while it lives. Its "display" shows pixelAt(x, y) at desktop position
// (x, y); mBitmaps are sizes only, their pixels are produced when they are read.
class FakeScreenCapturePlatform : public ScreenCapturePlatform
{
public:

    static quint32 pixelAt(int aX, int aY)
    {
        // X goes in the low 12 bits and y in the next 12, each taken modulo 4096, so pixelAt(3, 2)
        // is 0xff002003 and every position in that range gets a distinct value.
        return 0xff000000u | (quint32(aY & 0xfff) << 12) | quint32(aX & 0xfff);
    }

    QRect mpPrimaryScreenRect() override
    {
        mCalls << "rect";
        return mRect;
    }
    Handle mpOpenScreen() override { return mpOpen("screen", mFailOpenScreen); }
    Handle mpOpenMemoryContext(Handle aScreen) override
    {
        // A memory context made from anything but an open screen context is recorded as "bad", so
        // tests can spot a wrong handle in mCalls.
        return mpOpen(mContexts.value(aScreen) == "screen" ? "memory" : "bad", mFailMemory);
    }
    void mpDeleteContext(Handle aContext) override
    {
        mCalls << "deleteContext " + mContexts.take(aContext);
        mSelected.remove(aContext);
    }
    Handle mpCreateBitmap(Handle, int aWidth, int aHeight) override
    {
        mCalls << QString("createBitmap %1x%2").arg(aWidth).arg(aHeight);
        if (mFailBitmap)
            return mpFail(0);
        mBitmaps.insert(++mLastHandle, Bitmap{QSize(aWidth, aHeight), QPoint(), false});
        return mLastHandle;
    }
    void mpDeleteBitmap(Handle aBitmap) override
    {
        // Calling take() with an unknown handle yields a default Bitmap, whose invalid size is
        // logged as -1x-1.
        const QSize size = mBitmaps.take(aBitmap).size;
        mCalls << QString("deleteBitmap %1x%2").arg(size.width()).arg(size.height());
    }
    Handle mpSelectBitmap(Handle aMemory, Handle aBitmap) override
    {
        mCalls << (aBitmap ? "select bitmap" : "select none");
        // Returns the bitmap that was selected before, or a default Handle when the context had
        // none, so the caller can select it again.
        const Handle previous = mSelected.value(aMemory);
        mSelected.insert(aMemory, aBitmap);
        return previous;
    }
    void mpFillBlack(Handle aMemory, int aWidth, int aHeight) override
    {
        mCalls << QString("fillBlack %1x%2").arg(aWidth).arg(aHeight);
        mBitmaps[mSelected.value(aMemory)].copied = false;
    }
    bool mpCopy(Handle aMemory, int aWidth, int aHeight, Handle aScreen, int aX, int aY,
                quint32 aOperation) override
    {
        mCalls << QString("copy (%1,%2) %3x%4 %5 from %6")
                     .arg(aX).arg(aY).arg(aWidth).arg(aHeight)
                     .arg(aOperation, 8, 16, QChar('0'))
                     .arg(mContexts.value(aScreen));
        if (mFailCopy)
            return mpFail(false);
        Bitmap &bitmap = mBitmaps[mSelected.value(aMemory)];
        bitmap.source = QPoint(aX, aY);
        bitmap.copied = true;
        return true;
    }
    Handle mpGetReadContext() override { return mpOpen("read", false); }
    void mpReleaseReadContext(Handle aContext) override
    {
        mCalls << "releaseReadContext " + mContexts.take(aContext);
    }
    bool mpGetBitmapSize(Handle aBitmap, QSize *apSize) override
    {
        mCalls << "bitmapSize";
        if (mFailSize || !mBitmaps.contains(aBitmap))
            return mpFail(false);
        *apSize = mBitmaps.value(aBitmap).size + QSize(0, mExtraRows);
        return true;
    }
    bool mpReadBitmap(Handle aContext, Handle aBitmap, int aLines, uchar *apDestination) override
    {
        mCalls << QString("read %1 lines%2").arg(aLines).arg(apDestination ? "" : " (no destination)");
        if (mFailRead || mContexts.value(aContext) != "read" || !mBitmaps.contains(aBitmap))
            return mpFail(false);
        const Bitmap bitmap = mBitmaps.value(aBitmap);
        auto *row = reinterpret_cast<quint32 *>(apDestination);
        // With no destination nothing is written, but the call still succeeds. Otherwise it writes
        // aLines rows of width pixels each, with row y showing the copied source shifted down by
        // y. If nothing was copied since creation or the last fill, every pixel is 0xff000000.
        for (int y = 0; apDestination && y < aLines; ++y)
            for (int x = 0; x < bitmap.size.width(); ++x)
                *row++ = bitmap.copied ? pixelAt(bitmap.source.x() + x, bitmap.source.y() + y)
                                       : 0xff000000u;
        return true;
    }
    int mpLastError() override { return mLastError; }
    QString mpSystemErrorText(int aCode) override
    {
        return aCode == mError ? mErrorText : QString();
    }

    // What the test sets.
    QRect mRect = QRect(0, 0, 4, 3);
    bool mFailOpenScreen = false;
    bool mFailMemory = false;
    bool mFailBitmap = false;
    bool mFailCopy = false;
    bool mFailSize = false;
    bool mFailRead = false;
    int mExtraRows = 0; // a bitmap that claims to be taller than it was made
    int mError = 5;
    QString mErrorText = QStringLiteral("Access is denied.\r\n");

    // What the test reads.
    struct Bitmap
    {
        QSize size;
        QPoint source;
        bool copied = false;
    };
    QStringList mCalls;
    QHash<Handle, QString> mContexts; // open mContexts and their kinds
    QHash<Handle, Bitmap> mBitmaps;   // mBitmaps not deleted
    QHash<Handle, Handle> mSelected;
    int mLastError = 0;

private:
    Handle mpOpen(const QString &acKind, bool aFail)
    {
        mCalls << "open " + acKind;
        if (aFail)
            return mpFail(0);
        mContexts.insert(++mLastHandle, acKind);
        return mLastHandle;
    }
    template <typename T>
    T mpFail(T aResult)
    {
        mLastError = mError;
        return aResult;
    }

    Handle mLastHandle = 0;
    const PlatformInstallation<ScreenCapturePlatform> mInstallation{this};
};
