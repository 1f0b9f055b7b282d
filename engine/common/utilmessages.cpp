// The engine's shared message box and the three-button warning.

#include "util.h"

#include "logging.h"
#include "messageboxhost.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QThread>

#include <memory>

const MessageBoxHost *MESSAGE_BOX_HOST = nullptr;

namespace {

// The shared box; only the GUI thread touches it.
std::unique_ptr<QDialog> &sharedBox()
{
    static std::unique_ptr<QDialog> box;
    return box;
}

// The application's destructor runs this while widgets may still be deleted.
void deleteBoxAtExit()
{
    sharedBox().reset();
}

// Runs call on the GUI thread and waits for it; false without an application object.
template<typename Call> bool onGuiThread(Call call)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread())
        call();
    else
        QMetaObject::invokeMethod(application, call, Qt::BlockingQueuedConnection);
    return true;
}

QString picturePath(const QString &icon)
{
    if (icon.isEmpty())
        return QStringLiteral(":/loginDialog/attention");
    if (icon == QLatin1String("success"))
        return QStringLiteral(":/loginDialog/success");
    if (icon == QLatin1String("warning"))
        return QStringLiteral(":/loginDialog/warning");
    return icon;
}

} // namespace

void Util::ShowMessage(const QString &message, const QString &icon, const QString &title)
{
    const bool shown
        = MESSAGE_BOX_HOST && qobject_cast<QApplication *>(QCoreApplication::instance())
        && onGuiThread([&] {
               std::unique_ptr<QDialog> &box = sharedBox();
               if (!box) {
                   box = MESSAGE_BOX_HOST->CreateBox();
                   static const bool cleanupAdded = (qAddPostRoutine(deleteBoxAtExit), true);
                   Q_UNUSED(cleanupAdded)
               }
               const QString shownTitle = title == QLatin1String("warning") ? tr("warning") : title;
               MESSAGE_BOX_HOST->SetMessage(*box, shownTitle, message, QPixmap(picturePath(icon)),
                                            true);
               box->exec();
           });
    if (!shown) {
        qCWarning(lcEngineCommon) << "no message box to show:" << message;
        WriteTrace(message);
    }
}

void Util::ShowNumber(int number, const QString &icon)
{
    ShowMessage(QString::number(number), icon, QString());
}

void Util::ShowSuccess(const QString &message)
{
    ShowMessage(message, QStringLiteral("success"), QString());
}

void Util::FreeMessageBox()
{
    onGuiThread([] {
        std::unique_ptr<QDialog> &box = sharedBox();
        if (!box)
            return;
        if (box->isVisible()) {
            // Its exec still runs: end it, and delete the box once that has returned.
            box->reject();
            box.release()->deleteLater();
        } else {
            box.reset();
        }
    });
}

int Util::ShowNativeWarning(const QString &message, const QString &caption)
{
    QMessageBox box(QMessageBox::Warning, caption, message);
    // One role for the three keeps them in this order.
    QPushButton *cancel = box.addButton(tr("Cancel"), QMessageBox::ActionRole);
    QPushButton *tryAgain = box.addButton(tr("Try Again"), QMessageBox::ActionRole);
    QPushButton *proceed = box.addButton(tr("Continue"), QMessageBox::ActionRole);
    box.setDefaultButton(tryAgain);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == tryAgain)
        return 10;
    if (box.clickedButton() == proceed)
        return 11;
    return 2;
}
