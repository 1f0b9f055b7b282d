/*
 * Links a worker thread and its progress dialog with connections named by signature texts,
 * asserting in debug builds that each link was made.
 */
#include "progressdialoglink.h"

#include <QObject>

void LinkBySignature(const QObject *sender, const char *signal, const QObject *receiver,
                     const char *method)
{
    const bool linked = bool(QObject::connect(sender, signal, receiver, method));
    // The method text names the failed link; in release builds the assert is gone and Q_UNUSED
    // keeps the variable from warning.
    Q_ASSERT_X(linked, "LinkBySignature", method);
    Q_UNUSED(linked)
}

void LinkProgressDialog(QObject *thread, QObject *dialog, bool closeOnFinish)
{
    if (!dialog)
        return;
    LinkBySignature(thread, SIGNAL(sigUpdateProgress(qlonglong, QString)), dialog,
                    SLOT(UpdateProgress(qlonglong, QString)));
    if (closeOnFinish)
        LinkBySignature(thread, SIGNAL(sigUpdateFinished()), dialog, SLOT(close()));
    LinkBySignature(dialog, SIGNAL(sigStopThread()), thread, SLOT(StopThread()));
}
