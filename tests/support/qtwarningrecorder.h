#pragma once

#include <QStringList>
#include <QtGlobal>

/**
 * Records the warnings Qt itself prints while it exists: the debug, warning
 * and critical messages whose category is not one of the application's own
 * ("parvox." ...), from any thread (the network layer warns from its own).
 * Debug counts too: the style sheets report an unknown property that way.
 * The messages the offscreen test platform gives for what it lacks are left out.
 * Every message still reaches the handler that was installed before.
 *
 *     QtWarningRecorder qtWarnings;
 *     window.show();
 *     QVERIFY2(qtWarnings.isEmpty(), qPrintable(qtWarnings.joined()));
 *
 * One recorder at a time.
 */
class QtWarningRecorder
{
public:
    QtWarningRecorder();
    ~QtWarningRecorder();
    QtWarningRecorder(const QtWarningRecorder &) = delete;
    QtWarningRecorder &operator=(const QtWarningRecorder &) = delete;

    QStringList warnings() const;
    bool isEmpty() const { return warnings().isEmpty(); }
    /** The warnings, one a line, for a failure message. */
    QString joined() const { return warnings().join(QLatin1Char('\n')); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_warnings;
};
