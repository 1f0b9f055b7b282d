#pragma once

class QObject;

/**
 * QObject::connect by signature (SIGNAL and SLOT texts), automatic. A link
 * that cannot be made is a programming error: asserted, and Qt warns.
 */
void LinkBySignature(const QObject *sender, const char *signal, const QObject *receiver,
                     const char *method);

/**
 * Links a worker thread to its progress dialog, which the engine's threads
 * hold only as a QObject and reach by signature: the thread's
 * sigUpdateProgress(qlonglong,QString) to the dialog's
 * UpdateProgress(qlonglong,QString), with closeOnFinish its
 * sigUpdateFinished() to the dialog's close(), and the dialog's
 * sigStopThread() to the thread's StopThread(). Nothing for a null dialog.
 */
void LinkProgressDialog(QObject *thread, QObject *dialog, bool closeOnFinish);
