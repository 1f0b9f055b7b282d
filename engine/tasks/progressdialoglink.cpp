#include "progressdialoglink.h"

#include <QObject>

namespace {
void link(const QObject *sender, const char *signal, const QObject *receiver, const char *method)
{
    const bool linked = bool(QObject::connect(sender, signal, receiver, method));
    Q_ASSERT_X(linked, "LinkProgressDialog", method);
    Q_UNUSED(linked)
}
} // namespace

void LinkProgressDialog(QObject *thread, QObject *dialog, bool closeOnFinish)
{
    if (!dialog)
        return;
    link(thread, SIGNAL(sigUpdateProgress(qlonglong, QString)), dialog,
         SLOT(UpdateProgress(qlonglong, QString)));
    if (closeOnFinish)
        link(thread, SIGNAL(sigUpdateFinished()), dialog, SLOT(close()));
    link(dialog, SIGNAL(sigStopThread()), thread, SLOT(StopThread()));
}
