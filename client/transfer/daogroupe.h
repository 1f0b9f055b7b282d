#pragma once

#include "daoservice.h"

#include "client/core/editiongroupes.h"

#include <QString>

class MyGroupe;
class QNetworkAccessManager;

/**
 * The group DAO: creates, renames and deletes contact groups on the service
 * and announces each result to the main window (slots OnGroupAdded(MyGroupe*),
 * OnGroupRenamed(MyGroupe*), OnGroupeSupprime(bool,long), connected by
 * signature text at construction) and to the groups dialog open when the
 * request was sent (its slots of the same names), for that one reply only:
 * the window's slot runs first, the dialog's second.
 *
 * A new group belongs to whoever puts it in the user DAO's group list during
 * the announcement (the groups dialog does); one left out is deleted here.
 * The window is the QObject parent.
 */
class DaoGroupe : public DaoService, public EditionGroupes
{
    Q_OBJECT

signals:
    void sigGroupAdded(MyGroupe *);
    /** Whether the service deleted the group, and its id. */
    void sigGroupeSupprime(bool, long);
    void sigGroupRenamed(MyGroupe *);

public slots:
    void ReponseNewGroup();
    void OnReponseSuppressionGroupe();
    void ReponseRenameGroup();

public:
    DaoGroupe(QObject *window, QNetworkAccessManager *manager, QObject *parent);
    ~DaoGroupe() override;

    void addGroup(int idUser, const QString &libelle) override;
    void renameGroup(int idUser, int idGroupe, const QString &libelle) override;
    void deleteGroup(int idUser, int idGroupe) override;

private:
    /**
     * Sends the request; while its reply slot runs, `signal` also reaches
     * `dialogSlot` of the groups dialog that was open at sending time.
     */
    void m_envoyer(const ServiceRequest &request, ServiceRequest::Method method,
                   void (DaoGroupe::*slot)(), const char *signal, const char *dialogSlot);
};
