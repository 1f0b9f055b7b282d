#pragma once

#include <QString>
#include <QStringList>

#include <functional>

/** The algorithm lists of one side's SSH key-exchange offer (its KEXINIT message). */
struct KexOffer
{
    QStringList ciphersClientToServer;
    QStringList macsClientToServer;
    bool valid = false;
};

/** The offer an SSH server on 127.0.0.1:port sends after the banners. */
KexOffer ServerOffer(quint16 port);

/**
 * The offer an SSH client sends: a listener on a loopback port plays the
 * server's first steps while connectTo(port) runs a client against it on the
 * calling thread (its connection then fails; only its offer is kept).
 */
KexOffer ClientOffer(const std::function<void(quint16)> &connectTo);

/** What SSH picks: the first of the client's list that the server offers too. */
QString Negotiated(const QStringList &client, const QStringList &server);
