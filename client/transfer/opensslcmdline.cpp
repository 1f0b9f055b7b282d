/*
 * Runs the external program as a QProcess owned by this object. version() runs it synchronously.
 * crypter and decrypter go through m_start, which checks the key, builds the "enc" arguments,
 * connects the process signals and writes the key to standard input. Each job's end arrives
 * through on_finished, or through m_onErrorOccurred when the program could not start. Both meet in
 * m_reportEnd, which clears m_jobRunning and emits the outcome signals. The waiting variants call
 * m_wait, which spins a local event loop until finished is emitted or the abort check stops the
 * job.
 */
#include "opensslcmdline.h"

#include "logging.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int kVersionTimeoutMs = 30000;
constexpr int kAbortPollMs = 100;
// Bounds the wait for a killed program to be reaped, both in the destructor and on abort.
constexpr int kKillReapMs = 5000;
// The program reads the key as one line of at most 1023 bytes.
constexpr int kMaxKeyBytes = 1023;

// Drops everything from the first NUL byte on and decodes the rest as UTF-8. When there is no NUL,
// all bytes are kept.
QString textUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

OpensslCmdLine opensslCmdLine;

OpensslCmdLine::OpensslCmdLine() = default;

OpensslCmdLine::~OpensslCmdLine()
{
    // The process would report its end to a half-destroyed object.
    process.disconnect(this);
    // The program is killed and reaped before the QProcess member is destroyed, so it is not
    // destroyed while the process still runs.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kKillReapMs);
    }
}

QString OpensslCmdLine::nomProgramme()
{
    return QStringLiteral("openssl");
}

bool OpensslCmdLine::setRepertoire(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QFileInfo program(QDir(dir).filePath(nomProgramme()));
    // Only the file's existence and that it is not a folder are checked.
    if (!program.exists() || program.isDir())
        return false;
    repertoire = dir;
    return true;
}

void OpensslCmdLine::preparerProgramme()
{
    process.setProgram(QDir(repertoire).filePath(nomProgramme()));
}

QString OpensslCmdLine::version()
{
    // A running process refuses a version run.
    if (process.state() != QProcess::NotRunning)
        return QString();
    preparerProgramme();
    process.setArguments({QStringLiteral("version")});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    // The result of the wait is ignored. After a timeout, whatever the program printed so far is
    // returned.
    process.waitForFinished(kVersionTimeoutMs);
    return textUpToNul(process.readAllStandardOutput());
}

bool OpensslCmdLine::crypter(const QString &input, const QString &output, const QString &key,
                             const QStringList &options)
{
    return m_start(true, input, output, key, options);
}

bool OpensslCmdLine::decrypter(const QString &input, const QString &output, const QString &key,
                               const QStringList &options)
{
    return m_start(false, input, output, key, options);
}

bool OpensslCmdLine::crypterEtAttendre(const QString &input, const QString &output,
                                       const QString &key, const QStringList &options,
                                       const AbortCheck &abortCheck)
{
    return crypter(input, output, key, options) && m_wait(abortCheck);
}

bool OpensslCmdLine::decrypterEtAttendre(const QString &input, const QString &output,
                                         const QString &key, const QStringList &options,
                                         const AbortCheck &abortCheck)
{
    return decrypter(input, output, key, options) && m_wait(abortCheck);
}

QString OpensslCmdLine::ligneDeCommande() const
{
    return QStringLiteral("%1 %2").arg(process.program(), process.arguments().join(' '));
}

bool OpensslCmdLine::m_start(bool encrypt, const QString &input, const QString &output,
                             const QString &key, const QStringList &options)
{
    // A running process or an unreported job blocks a new start.
    if (process.state() != QProcess::NotRunning || m_jobRunning)
        return false;
    // The 1023 limit counts UTF-8 bytes, not characters. For example, 600 characters of "é" make
    // 1200 bytes and are refused.
    const QByteArray keyLine = key.toUtf8();
    if (keyLine.contains('\n') || keyLine.contains('\r')) {
        erreur = tr("La clé de chiffrement contient un retour à la ligne : elle est refusée.");
        return false;
    }
    if (keyLine.size() > kMaxKeyBytes) {
        erreur
            = tr("La clé de chiffrement dépasse %1 octets : elle est refusée.").arg(kMaxKeyBytes);
        return false;
    }

    preparerProgramme();
    // The order is "enc", then "-d" when decrypting, then the caller's options, then the fixed
    // cipher, digest, passphrase source and files. Decrypting a.aes into a gives "enc -d
    // -aes-256-cbc -md md5 -pass stdin -in a.aes -out a".
    QStringList arguments{QStringLiteral("enc")};
    if (!encrypt)
        arguments << QStringLiteral("-d");
    arguments << options
              << QStringList{QStringLiteral("-aes-256-cbc"),
                             QStringLiteral("-md"),
                             QStringLiteral("md5"),
                             QStringLiteral("-pass"),
                             QStringLiteral("stdin"),
                             QStringLiteral("-in"),
                             input,
                             QStringLiteral("-out"),
                             output};
    process.setArguments(arguments);
    // UniqueConnection keeps repeated starts from stacking slots. Because the connection stays in
    // place, version runs also reach on_finished.
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &OpensslCmdLine::on_finished, Qt::UniqueConnection);
    connect(&process, &QProcess::errorOccurred, this, &OpensslCmdLine::m_onErrorOccurred,
            Qt::UniqueConnection);

    // These fields are set before start. A failure detected inside start reaches
    // m_onErrorOccurred, which reads them and clears m_jobRunning.
    fichierEntree = input;
    fichierSortie = output;
    modeCryptage = encrypt;
    m_jobRunning = true;
    m_lastJobSucceeded = false;
    m_abortRequested = false;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    if (m_jobRunning) { // not when the start failed at once
        // Buffered until the program runs; an empty key still needs its line.
        process.write(keyLine + '\n');
        process.closeWriteChannel();
    }
    return true;
}

bool OpensslCmdLine::m_wait(const AbortCheck &abortCheck)
{
    QEventLoop loop;
    const auto ended = connect(this, &OpensslCmdLine::finished, &loop, &QEventLoop::quit);
    bool aborted = false;
    QTimer poll;
    if (abortCheck) {
        poll.setInterval(kAbortPollMs);
        // Ticks that come after the job has ended are ignored. Killing the program normally
        // delivers finished, which reports a crash. When reaping times out, the end is reported
        // here with -1, so the flags are cleared and finished still comes.
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!m_jobRunning || !abortCheck())
                return;
            aborted = true;
            m_abortRequested = true;
            process.kill();
            if (!process.waitForFinished(kKillReapMs))
                m_reportEnd(false, -1);
            loop.quit();
        });
        poll.start();
    }
    // When the start failed at once, the end was already reported and no finished would quit the
    // loop.
    if (m_jobRunning)
        loop.exec();
    disconnect(ended);
    // An abort gives false even when the program had exited with 0 before the kill.
    return !aborted && m_lastJobSucceeded;
}

void OpensslCmdLine::on_finished(int __exit_code, QProcess::ExitStatus __exit_status)
{
    if (!m_jobRunning) // the end of a version run
        return;
    // A crash exit, a kill included, takes the QProcess error text. Any other failure takes the
    // program's standard error, cut at a NUL byte.
    const bool succeeded = __exit_status == QProcess::NormalExit && __exit_code == 0;
    if (!succeeded) {
        erreur = __exit_status == QProcess::CrashExit ? process.errorString()
                                                      : textUpToNul(process.readAllStandardError());
    }
    m_reportEnd(succeeded, __exit_code);
}

void OpensslCmdLine::m_onErrorOccurred(QProcess::ProcessError error)
{
    // A program that never started emits no finished of its own.
    if (error != QProcess::FailedToStart || !m_jobRunning)
        return;
    erreur = process.errorString();
    m_reportEnd(false, -1);
}

// The flags are cleared before any emit, so a slot may start the next job. finished comes last,
// after the outcome signal, which is what m_wait's loop quits on.
void OpensslCmdLine::m_reportEnd(bool succeeded, int exitCode)
{
    m_jobRunning = false;
    m_lastJobSucceeded = succeeded;
    if (!succeeded) {
        // The logged command line holds no key, since the key goes through standard input.
        qCInfo(lcTransfer) << "encryption program failed:" << ligneDeCommande() << erreur;
        emit failed(erreur);
    } else if (modeCryptage) {
        emit crypted(fichierSortie);
    } else {
        emit uncrypted(fichierSortie);
    }
    emit finished(exitCode);
}
