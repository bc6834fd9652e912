// The error box on a real display (a private Xvfb server): a modal box with the caption, the
// text and one OK button, and the call returns once the box is dismissed.
#include "LinuxErrorBoxPlatform.h"
#include "XvfbServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

// Clicks OK on the first message box that is shown, from the event loop, after noting what
// it showed.
class BoxDismisser : public QObject
{
public:
    QString mCaption;
    QString mText;
    int mButtonCount = -1;
    bool mModal = false;

protected:
    bool eventFilter(QObject *apWatched, QEvent *apEvent) override
    {
        auto *box = qobject_cast<QMessageBox *>(apWatched);
        if (box == nullptr || apEvent->type() != QEvent::Show || mButtonCount >= 0)
            return false;
        mCaption = box->windowTitle();
        mText = box->text();
        mButtonCount = box->buttons().size();
        mModal = box->isModal();
        QPointer<QAbstractButton> ok = box->button(QMessageBox::Ok);
        QTimer::singleShot(0, box, [ok] {
            if (ok)
                ok->click();
        });
        return false;
    }
};

class ErrorBoxX11Test : public QObject
{
    Q_OBJECT

public:
    explicit ErrorBoxX11Test(const QString &acSkipReason) : mSkipReason(acSkipReason) {}

private slots:
    void initTestCase()
    {
        if (!mSkipReason.isEmpty())
            QSKIP(qPrintable(mSkipReason));
    }

    void modalBoxUntilDismissed()
    {
        QVERIFY(LinuxErrorBoxPlatform::mpCanShowWindows());
        BoxDismisser dismisser;
        qApp->installEventFilter(&dismisser);
        LinuxErrorBoxPlatform platform;
        platform.mpShowErrorBox("The text.", "The caption");
        qApp->removeEventFilter(&dismisser);
        QCOMPARE(dismisser.mCaption, QString("The caption"));
        QCOMPARE(dismisser.mText, QString("The text."));
        QCOMPARE(dismisser.mButtonCount, 1);
        QVERIFY(dismisser.mModal);
    }

private:
    QString mSkipReason;
};

int main(int argc, char **argv)
{
    XvfbServer server;
    QString reason;
    const bool started = server.mpStartForQt(QSize(640, 480), &reason);
    QApplication app(argc, argv);
    ErrorBoxX11Test test(started ? QString() : "no X server could be started: " + reason);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linuxerrorboxplatform_x11.moc"
