#include "systemapp.h"

#include "engine/common/util.h"
#include "engine/system/systemcommand.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const int QuitDelayMs = 5000;

/**
 * sudo started with the password and a line end on its input, then closed;
 * null (with a row when sudo is absent) when it did not start. The caller owns
 * the result.
 */
QProcess *startSudo(const QString &operation, const QString &program, const QStringList &arguments,
                    const QString &password)
{
    const QString sudo = SystemCommand::locate(operation, QStringLiteral("sudo"));
    if (sudo.isEmpty())
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(sudo,
                   QStringList{QStringLiteral("-S"), QStringLiteral("--"), program} + arguments,
                   QIODevice::ReadWrite);
    if (!process->waitForStarted())
        return nullptr;
    process->write(password.toLocal8Bit() + '\n');
    process->waitForBytesWritten();
    process->closeWriteChannel();
    return process.release();
}

} // namespace

SystemApp::SystemApp(QObject *parent)
    : QObject(parent)
{
}

QString SystemApp::GetPassword()
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        nullptr, QStringLiteral("Mot de passe"),
        QStringLiteral("Veuillez renseigner le mot de passe de votre session utilisateur :"),
        QLineEdit::Password, QString(), &ok);
    return ok ? text : QString();
}

void SystemApp::RunBash(const QString &strApp, const QString &strPassword, int wait_time)
{
    QStringList arguments = QProcess::splitCommand(strApp);
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    RunBash(program, arguments, strPassword, wait_time);
}

void SystemApp::RunBash(const QString &program, const QStringList &arguments,
                        const QString &password, int wait_time)
{
    const QString line = QStringList(QStringList{program} + arguments).join(QLatin1Char(' '));
    Util::WriteTrace(line, true);
    QProcess *process = startSudo(QStringLiteral("RunBash"), program, arguments, password);
    if (!process)
        return;
    // The command runs to its end (a root chown cut short would go unseen);
    // the object goes once it has ended.
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            [process, line](int exitCode, QProcess::ExitStatus status) {
                Util::WriteTrace(line + QStringLiteral(" : exit code ")
                                     + (status == QProcess::NormalExit ? QString::number(exitCode)
                                                                       : QStringLiteral("crash")),
                                 true);
                process->deleteLater();
            });
    Util::WaitMs(wait_time);
}

void SystemApp::RunApp(const QString &strApp, const QString &strPassword)
{
    QStringList arguments = QProcess::splitCommand(strApp);
    const QString program = arguments.isEmpty() ? QString() : arguments.takeFirst();
    RunApp(program, arguments, strPassword);
}

void SystemApp::RunApp(const QString &program, const QStringList &arguments,
                       const QString &password)
{
    QProcess *process = startSudo(QStringLiteral("RunApp"), program, arguments, password);
    if (!process)
        return;
        // Never freed, on purpose: deleting a QProcess (or giving it a parent that
        // goes at quit) kills its program, which must outlive this one.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(process);
#endif
    QTimer::singleShot(QuitDelayMs, this, &SystemApp::QuitLaunch);
}

void SystemApp::QuitLaunch()
{
    QCoreApplication::quit();
}
