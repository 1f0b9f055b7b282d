/*
 * Builds a throwaway self-signed RSA certificate and key by running openssl in a temporary folder,
 * then loads both into Qt types. Each failure returns early and puts its reason in error.
 */
#include "testcertificate.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

TestCertificate TestCertificate::make()
{
    TestCertificate result;
    QTemporaryDir folder;
    const QString keyFile = folder.filePath(QStringLiteral("key.pem"));
    const QString certificateFile = folder.filePath(QStringLiteral("cert.pem"));

    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the key unencrypted, so QSslKey can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                   "/CN=127.0.0.1", "-keyout", keyFile, "-out", certificateFile});
    // Waits 60 s at most; the merged output explains the failure.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        result.error
            = QStringLiteral("openssl req failed: ") + QString::fromLocal8Bit(openssl.readAll());
        return result;
    }

    QFile key(keyFile);
    QFile certificate(certificateFile);
    if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("openssl wrote no key or certificate");
        return result;
    }
    // Both files are read here because the temporary folder is deleted when make() returns.
    result.key = QSslKey(key.readAll(), QSsl::Rsa);
    result.certificate = QSslCertificate(certificate.readAll());
    // A file that fails to parse gives a null key or certificate.
    if (result.key.isNull() || result.certificate.isNull())
        result.error = QStringLiteral("unreadable key or certificate");
    return result;
}
