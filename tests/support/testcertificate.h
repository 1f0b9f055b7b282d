#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

/**
 * A self-signed certificate for 127.0.0.1, made with the openssl program in a
 * temporary folder. No system trusts it, which is the point: a client that
 * checks certificates must refuse a server that shows it.
 */
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;
    QString error; ///< why making it failed; empty on success

    static TestCertificate make();
};
