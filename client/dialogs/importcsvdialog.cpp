/*
 * Imports contacts from a CSV file. The user's group labels are listed when the dialog opens, and
 * "Parcourir" asks the chooser for a path. "Importer" turns the chosen labels into ids, reads the
 * whole file, sends heap copies of the contacts in a single addListeContacts call, lists the line
 * numbers that were skipped, and accepts. A file that cannot be opened returns early, so the
 * dialog stays open.
 */
#include "importcsvdialog.h"

#include "finavecfenetre.h"
#include "formulairecontact.h"
#include "logging.h"
#include "msgdialog.h"
#include "ui_importcsvdialog.h"

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/editioncontacts.h"
#include "client/core/lecteurcsvcontacts.h"
#include "client/core/mygroupe.h"

#include <QPointer>
#include <QStringList>

#include <vector>

namespace {

DaoUser *daoUserDe(const QObject *dialog)
{
    DaoWindow *services = qobject_cast<DaoWindow *>(dialog->parent());
    return services ? services->getDaoUser() : nullptr;
}

} // namespace

ImportcsvDialog::ImportcsvDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , ui(std::make_unique<Ui_ImportcsvDialog>())
{
    ui->setupUi(this);
    if (DaoUser *dao = daoUserDe(this))
        for (const MyGroupe *groupe : qAsConst(*dao->getListeGroupes()))
            ui->listWidgetGroupes->addItem(groupe->getLibelle());
    new FinAvecFenetre(this);
}

ImportcsvDialog::~ImportcsvDialog() = default;

void ImportcsvDialog::on_btnParcourir_clicked()
{
    // Without a file chooser, the button does nothing.
    if (!m_selecteurs.fichier)
        return;
    // The returned path is kept and shown exactly as given.
    cheminFichier = m_selecteurs.fichier(this, tr("Ouvrir un fichier csv"), tr("csv (*.csv)"));
    ui->lblFichier->setText(cheminFichier);
}

void ImportcsvDialog::on_btnAnnuler_clicked()
{
    reject();
}

void ImportcsvDialog::on_btnSel_clicked()
{
    // Labels are copied, not moved, so a group can be chosen twice and would then give its id
    // twice.
    for (const QListWidgetItem *item : ui->listWidgetGroupes->selectedItems())
        ui->listWidgetGroupesSel->addItem(item->text());
}

void ImportcsvDialog::on_btnDesel_clicked()
{
    // Deleting the selected items removes them from the chosen list.
    qDeleteAll(ui->listWidgetGroupesSel->selectedItems());
}

void ImportcsvDialog::on_btnImporter_clicked()
{
    DaoWindow *services = qobject_cast<DaoWindow *>(parent());
    DaoUser *dao = services ? services->getDaoUser() : nullptr;
    // The ids come from the labels of the chosen list, first match per label; labels matching no
    // group are dropped.
    const QList<int> idGroupes
        = FormulaireContact::idGroupesDesLibelles(ui->listWidgetGroupesSel, dao);

    const LecteurCsvContacts::Resultat lu
        = LecteurCsvContacts::lireFichier(cheminFichier, idGroupes);
    // A file that cannot be opened returns without closing the dialog.
    if (!lu.ouvert)
        return;
    qCInfo(lcDialogs, "CSV import: %d contacts read, %d lines skipped", int(lu.contacts.size()),
           int(lu.lignesIgnorees.size()));

    if (!lu.contacts.isEmpty()) {
        // The copies belong to the vector and are freed when this block ends. The DAO receives raw
        // pointers that stay valid only until then.
        std::vector<std::unique_ptr<MyContact>> copies;
        QList<MyContact *> liste;
        for (const MyContact &contact : lu.contacts) {
            copies.push_back(std::make_unique<MyContact>(contact));
            liste << copies.back().get();
        }
        if (EditionContacts *daoContact = services ? services->getDaoContact() : nullptr)
            daoContact->addListeContacts(liste);
    }
    // The window may have gone while the request waited: then only close.
    if (!lu.lignesIgnorees.isEmpty() && isVisible()) {
        QStringList numeros;
        for (int numero : lu.lignesIgnorees)
            numeros << QString::number(numero);
        msgdialog box(tr("Lignes non importées (vides, incomplètes ou pas en UTF-8) : %1")
                          .arg(numeros.join(QStringLiteral(", "))),
                      this);
        box.setWindowTitle(tr("Import csv"));
        box.exec();
    }
    // Accepts even when no contact was read or no contact DAO was found.
    accept();
}
