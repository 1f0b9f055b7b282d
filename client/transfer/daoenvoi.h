#pragma once

#include "daoservice.h"

#include "client/core/myenvoi.h"

#include <QPointer>

class QNetworkAccessManager;

/**
 * The sending DAO: the sending just created ("/majEnvois"), put at the head
 * of the user DAO's sending list, and the deletion of a sending. The user
 * DAO's list owns every sending record; this DAO keeps none.
 *
 * Its QObject parent is the main window, which receives its signals through
 * the slots OnRefreshEnvois(MyEnvoi*) and OnReponseSuppressionEnvoi(bool,long)
 * (connected by signature text at construction).
 */
class DaoEnvoi : public DaoService
{
    Q_OBJECT

signals:
    /** The new sending, already at the head of the user DAO's list. */
    void sigNewEnvoiReceived(MyEnvoi *e);
    /** Whether the service deleted the sending, and its id. */
    void sigMewEnvoiSupprime(bool, long);
    /** The details of a sending were read into its record. */
    void sigNewDetailsReceived();

public slots:
    void ParcourirReponse();
    void OnReponseSuppressionEnvoi();
    /** Reply of the details request. */
    virtual void ReponseDetails();

public:
    DaoEnvoi(QNetworkAccessManager *manager, QObject *window);
    ~DaoEnvoi() override;

    /** Fetches the sending the service created last for the user. */
    void majEnvois(long idUser);
    void deleteUnEnvoi(long idUser, long idEnvoi);
    /**
     * Fetches the tracking of a sending (downloads, e-mail events, option
     * texts) into the first record of the user DAO's list with that id; returns
     * once ReponseDetails() has run, its loader stopped and
     * sigNewDetailsReceived() emitted, whatever the reply.
     */
    void detailsEnvoi(long idUser, long idEnvoi);

    /** The record of the last "/majEnvois" reply; null once its owner deleted it. */
    MyEnvoi *getDernierEnvoi() const { return dernierEnvoi; }
    void setDernierEnvoi(MyEnvoi *value) { dernierEnvoi = value; }

protected:
    /**
     * The steps both versions of ReponseDetails() share; the option texts are
     * replaced only when `avecOptions` is set.
     */
    void lireDetails(bool avecOptions);

    /** Not owned: the user DAO's list holds it. */
    QPointer<MyEnvoi> dernierEnvoi;
};
