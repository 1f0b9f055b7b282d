#pragma once

class QObject;

/**
 * Links a worker thread to its progress dialog, which the engine's threads
 * hold only as a QObject and reach by signature: the thread's
 * sigUpdateProgress(qlonglong,QString) to the dialog's
 * UpdateProgress(qlonglong,QString), with closeOnFinish its
 * sigUpdateFinished() to the dialog's close(), and the dialog's
 * sigStopThread() to the thread's StopThread(); all automatic connections.
 * A link that cannot be made is a programming error (asserted; Qt warns).
 * Nothing for a null dialog.
 */
void LinkProgressDialog(QObject *thread, QObject *dialog, bool closeOnFinish);
