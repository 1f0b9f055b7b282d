/*
 * Takes a folder name and hands it to the file DAO of the DaoWindow parent, together with the user
 * and parent folder ids given at construction, then closes.
 */
#include "creerdossierdialog.h"

#include "ui_creerdossierdialog.h"

#include "client/core/creationdossiers.h"
#include "client/core/daowindow.h"

#include <QPointer>

creerDossierDialog::creerDossierDialog(int idUser, int idParent, QWidget *parent,
                                       Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , ui(std::make_unique<Ui::creerDossierDialog>())
    , m_mainWindow(parent)
    , m_idUser(idUser)
    , m_idParent(idParent)
{
    ui->setupUi(this);
}

creerDossierDialog::~creerDossierDialog() = default;

void creerDossierDialog::on_btnCreer_clicked()
{
    const QString nom = ui->lineEdit->text();
    // Disabled first: the request waits in a nested loop, where a second click could come.
    ui->btnCreer->setEnabled(false);
    auto *fenetre = qobject_cast<DaoWindow *>(m_mainWindow);
    CreationDossiers *dao = fenetre ? fenetre->getDaoFichier() : nullptr;
    // The guard tells whether the dialog still exists after the request's nested loop, so close()
    // only runs on a live object.
    QPointer<creerDossierDialog> self(this);
    if (!nom.isEmpty() && dao)
        dao->createNewFolder(m_idUser, nom, m_idParent);
    if (self)
        close();
}

void creerDossierDialog::on_btnAnnuler_clicked()
{
    close();
}
