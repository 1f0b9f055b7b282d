/*
 * Sends the create, rename and delete requests for contact groups and turns each reply into one
 * announcement signal. Each request goes through m_envoyer, which pairs the request's reply slot
 * with the groups dialog open at sending time. The window's slots are connected once in the
 * constructor, while the dialog is connected only for that one reply. A new group passes to the
 * user DAO's group list when a listener puts it there; otherwise it is deleted when its reply slot
 * returns.
 */
#include "daogroupe.h"

#include "client/core/constapi.h"
#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/jsonread.h"
#include "client/core/mygroupe.h"

#include <QPointer>

#include <algorithm>
#include <memory>

DaoGroupe::DaoGroupe(QObject *window, QNetworkAccessManager *manager, QObject *parent)
    : DaoService(window, manager, parent)
{
    // Connected once for the DAO's whole life, so the window hears every reply; the result is not
    // checked here, so a window without one of these slots only gets the warning and never
    // receives that signal.
    connecterFenetre(SIGNAL(sigGroupAdded(MyGroupe *)), SLOT(OnGroupAdded(MyGroupe *)));
    connecterFenetre(SIGNAL(sigGroupRenamed(MyGroupe *)), SLOT(OnGroupRenamed(MyGroupe *)));
    connecterFenetre(SIGNAL(sigGroupeSupprime(bool, long)), SLOT(OnGroupeSupprime(bool, long)));
}

DaoGroupe::~DaoGroupe() = default;

void DaoGroupe::addGroup(int idUser, const QString &libelle)
{
    // Built at each call on the service origin of this run.
    const QString url = URL_SERVEUR_API + QStringLiteral("/api_rest/addGroup");
    m_envoyer(ServiceRequest(url).withToken(token).withFormBody(
                  {{QStringLiteral("nomGroupe"), libelle},
                   {QStringLiteral("idUser"), QString::number(idUser)}}),
              ServiceRequest::Method::Post, &DaoGroupe::ReponseNewGroup,
              SIGNAL(sigGroupAdded(MyGroupe *)), SLOT(OnGroupAdded(MyGroupe *)));
}

void DaoGroupe::renameGroup(int idUser, int idGroupe, const QString &libelle)
{
    // ReponseRenameGroup names the group with the reply's libelleGroupe, not with `libelle`.
    m_envoyer(ServiceRequest(URL_RENAME_GROUP)
                  .withToken(token)
                  .withFormBody({{QStringLiteral("nomGroupe"), libelle},
                                 {QStringLiteral("idGroupe"), QString::number(idGroupe)},
                                 {QStringLiteral("idUser"), QString::number(idUser)}}),
              ServiceRequest::Method::Post, &DaoGroupe::ReponseRenameGroup,
              SIGNAL(sigGroupRenamed(MyGroupe *)), SLOT(OnGroupRenamed(MyGroupe *)));
}

void DaoGroupe::deleteGroup(int idUser, int idGroupe)
{
    // Unlike the two posts, the ids travel in the query string of a DELETE request.
    m_envoyer(ServiceRequest(URL_DELETE_GROUP)
                  .withToken(token)
                  .withQuery({{QStringLiteral("idUser"), QString::number(idUser)},
                              {QStringLiteral("idGroup"), QString::number(idGroupe)}}),
              ServiceRequest::Method::Delete, &DaoGroupe::OnReponseSuppressionGroupe,
              SIGNAL(sigGroupeSupprime(bool, long)), SLOT(OnGroupeSupprime(bool, long)));
}

void DaoGroupe::m_envoyer(const ServiceRequest &request, ServiceRequest::Method method,
                          void (DaoGroupe::*slot)(), const char *signal, const char *dialogSlot)
{
    DaoWindow *services = fenetre();
    // Taken now, at sending time: the QPointer turns null if that dialog is destroyed before the
    // reply, and connecterParSignature then connects nothing.
    const QPointer<QObject> dialog = services ? services->getGestionGroupesDialog() : nullptr;
    const ServiceRequest::ReplyHandler lireReponse = replyTo(slot);
    // Linked only while this reply's slot runs: a dialog closed since, or a
    // reply of another request, never reaches it.
    ServiceRequest::send(manager, method, request.networkRequest(), request.body(),
                         [&](const ServiceReply &received) {
                             // Made after the constructor's window connection, so for this reply
                             // the window's slot runs before the dialog's.
                             const QMetaObject::Connection lien
                                 = connecterParSignature(signal, dialog.data(), dialogSlot);
                             lireReponse(received);
                             disconnect(lien);
                         });
}

void DaoGroupe::ReponseNewGroup()
{
    const QJsonObject object = replyObject();
    const int id = jsonTruncated(object, QStringLiteral("idGroupe"));
    // An id of 0 or less means no group was made: nothing is created or announced.
    if (id < 1)
        return;
    auto groupe = std::make_unique<MyGroupe>();
    groupe->setLibelle(jsonText(object, QStringLiteral("libelleGroupe")));
    groupe->setIdGroupe(id);
    // Listeners get the raw pointer while this function still owns it; one that adds it to the
    // user DAO's group list takes it over.
    emit sigGroupAdded(groupe.get());

    DaoUser *user = daoUser();
    // Checked after the signal: if no listener added the group, the unique_ptr deletes it when
    // this function returns, so a pointer kept anywhere else dangles.
    if (user && user->getListeGroupes()->contains(groupe.get()))
        groupe.release(); // the user DAO's list owns it now
}

void DaoGroupe::ReponseRenameGroup()
{
    const QJsonObject object = replyObject();
    DaoUser *user = daoUser();
    if (!user)
        return;
    const int id = jsonTruncated(object, QStringLiteral("idGroupe"));
    const QList<MyGroupe *> &groupes = *user->getListeGroupes();
    const auto trouve = std::find_if(groupes.cbegin(), groupes.cend(),
                                     [id](const MyGroupe *g) { return g->getIdGroupe() == id; });
    // An id missing from the user's list leaves every name as it was and emits nothing.
    if (trouve == groupes.cend())
        return;
    (*trouve)->setLibelle(jsonText(object, QStringLiteral("libelleGroupe")));
    emit sigGroupRenamed(*trouve);
}

void DaoGroupe::OnReponseSuppressionGroupe()
{
    const QJsonObject object = replyObject();
    // Emitted even when isDeleted is false, so a listener must test the flag before dropping the
    // group.
    emit sigGroupeSupprime(jsonFlag(object, QStringLiteral("isDeleted")),
                           jsonTruncated(object, QStringLiteral("idGroupe")));
}
