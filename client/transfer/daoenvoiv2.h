#pragma once

#include "daoenvoi.h"

#include <QList>
#include <QString>

/**
 * The sending DAO the main window creates: DaoEnvoi plus the list of the
 * user's sendings ("/getListeEnvois"), which rebuilds the attached list (the
 * user DAO's) with the highest id first, each sending with its files. The
 * rebuild deletes every record of the former list.
 */
class DaoEnvoiV2 : public DaoEnvoi
{
    Q_OBJECT

public slots:
    void envoi_list_response();
    void ReponseDetails() override;

public:
    DaoEnvoiV2(QNetworkAccessManager *manager, QObject *window);
    ~DaoEnvoiV2() override;

    /**
     * Replaces the attached list by the user's sendings of this type (the
     * client sends 0) when the reply's "statut" is 200; without an attached
     * list nothing changes.
     */
    void getListeEnvois(const QString &token, int typeEnvoi);

    /** Attaches the user DAO's sending list; not owned. */
    void setListeEnvois(QList<MyEnvoi *> *liste) { listeEnvois = liste; }
    QList<MyEnvoi *> *getListeEnvois() const { return listeEnvois; }

private:
    /** Not owned: the user DAO's sending list. */
    QList<MyEnvoi *> *listeEnvois = nullptr;
};
