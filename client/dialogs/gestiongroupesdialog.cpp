#include "gestiongroupesdialog.h"

#include "msgdialog.h"

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/mycontact.h"
#include "client/core/mygroupe.h"

#include <algorithm>

GestionGroupesDialog::GestionGroupesDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setWindowTitle(tr("Gestion des groupes"));
}

GestionGroupesDialog::~GestionGroupesDialog() = default;

DaoUser *GestionGroupesDialog::m_daoUser() const
{
    DaoWindow *window = qobject_cast<DaoWindow *>(parent());
    return window ? window->getDaoUser() : nullptr;
}

void GestionGroupesDialog::OnGroupAdded(MyGroupe *pg)
{
    DaoUser *dao = m_daoUser();
    if (!dao || !pg)
        return;
    QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    const int id = pg->getIdGroupe();
    if (std::none_of(groupes.cbegin(), groupes.cend(),
                     [id](const MyGroupe *g) { return g->getIdGroupe() == id; }))
        groupes.append(pg);
}

void GestionGroupesDialog::OnGroupRenamed(MyGroupe *)
{
    // The record holds its new label; the groups table shows it again here.
}

void GestionGroupesDialog::OnGroupeSupprime(bool isdeleted, long idgroupe)
{
    if (!isdeleted) {
        msgdialog box(tr("Le groupe n'a pas pu être supprimé\nsur le serveur"), this);
        box.setWindowTitle(tr("Erreur de suppression du groupe"));
        box.exec();
        return;
    }
    DaoUser *dao = m_daoUser();
    if (!dao)
        return;
    QList<MyGroupe *> &groupes = *dao->getListeGroupes();
    const auto groupe = std::find_if(groupes.begin(), groupes.end(), [idgroupe](const MyGroupe *g) {
        return g->getIdGroupe() == idgroupe;
    });
    if (groupe != groupes.end()) {
        MyGroupe *supprime = *groupe;
        groupes.erase(groupe);
        if (!groupes.contains(supprime))
            delete supprime;
    }
    for (MyContact *contact : qAsConst(*dao->getListeContacts()))
        contact->getListeIdGroupes().removeOne(int(idgroupe));
}
