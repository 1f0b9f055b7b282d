#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

/**
 * Runs the external "openssl" program kept in the application folder (or,
 * failing that, the folder of the one on the PATH): its "version" command for
 * the start-up check, and its "enc" command (AES-256-CBC, key and IV derived
 * from the key with MD5) to encrypt a file before upload and decrypt a
 * received one.
 *
 * The key never appears on the command line: the program reads it as one line
 * from its standard input ("-pass stdin"), which it cuts at 1023 bytes, so a
 * key with a line break or of 1024 bytes or more is refused.
 *
 * A QProcess belongs to its thread: one instance per thread. The global
 * opensslCmdLine is the GUI thread's; another thread builds its own and hands
 * it the global's folder (set once at start-up, read-only afterwards):
 *
 *     OpensslCmdLine runner;
 *     runner.setRepertoire(opensslCmdLine.getRepertoire());
 *     runner.crypterEtAttendre(path, path + ".aes", key, {}, [this] { return m_stop.load(); });
 *
 * The waiting variants run a local event loop until the job ends, so the
 * thread keeps handling its events (on the GUI thread, user input too: the
 * caller locks its own controls).
 */
class OpensslCmdLine : public QObject
{
    Q_OBJECT

public:
    /** Polled about every 100 ms while a waiting variant runs; true stops the job. */
    using AbortCheck = std::function<bool()>;

    OpensslCmdLine();
    /** Stops a running job without reporting it. */
    ~OpensslCmdLine() override;

    /** The program's file name in its folder. */
    static QString nomProgramme();

    /** True when `dir` holds the program; only then is `dir` kept. */
    bool setRepertoire(const QString &dir);
    QString getRepertoire() const { return repertoire; }
    QString getFichierEntree() const { return fichierEntree; }
    QString getFichierSortie() const { return fichierSortie; }
    /** Why the last job failed; never holds the key. */
    QString getErreur() const { return erreur; }

    /** Points the process at the program in the kept folder. */
    void preparerProgramme();

    /**
     * Runs "<program> version" and returns what it printed (up to a NUL
     * byte), waiting at most 30 s; empty while another job runs.
     */
    QString version();

    /**
     * Start a job and return at once; false when nothing was started (a job
     * runs already, or the key is refused: getErreur() says why). The end is
     * reported by failed / crypted / uncrypted, then finished, last.
     */
    bool crypter(const QString &input, const QString &output, const QString &key,
                 const QStringList &options);
    bool decrypter(const QString &input, const QString &output, const QString &key,
                   const QStringList &options);

    /**
     * The job, waited for without a time limit. True only when this call
     * started it and the program exited normally with code 0; false when it
     * was refused, failed to start, crashed, exited with another code, or
     * was stopped by `abortCheck` (the program is then killed and reaped).
     */
    bool crypterEtAttendre(const QString &input, const QString &output, const QString &key,
                           const QStringList &options, const AbortCheck &abortCheck = {});
    bool decrypterEtAttendre(const QString &input, const QString &output, const QString &key,
                             const QStringList &options, const AbortCheck &abortCheck = {});

    /** The program and its arguments, joined by blanks (no key is among them). */
    QString ligneDeCommande() const;

signals:
    void finished(int __exit_code);
    void failed(QString __error_string);
    void crypted(QString __file_name);
    void uncrypted(QString __file_name);

public slots:
    void on_finished(int __exit_code, QProcess::ExitStatus __exit_status);

private:
    bool m_start(bool encrypt, const QString &input, const QString &output, const QString &key,
                 const QStringList &options);
    bool m_wait(const AbortCheck &abortCheck);
    void m_onErrorOccurred(QProcess::ProcessError error);
    void m_reportEnd(bool succeeded, int exitCode);

    QString repertoire;
    QProcess process;
    QString fichierEntree;
    QString fichierSortie;
    QString erreur;
    bool modeCryptage = false;

    /** A crypter/decrypter job is running (version runs are not jobs). */
    bool m_jobRunning = false;
    bool m_lastJobSucceeded = false;
    bool m_abortRequested = false;
};

/** The GUI thread's encryption-program runner. */
extern OpensslCmdLine opensslCmdLine;
