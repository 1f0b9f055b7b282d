/*
 * Builds the details view of one sending. The constructor fills the date, file count, sizes and
 * recipient lists from the record; DetailsDisplay adds the options, the download summary and the
 * e-mail tracking rows. The two combo boxes switch the download list between the summary, one
 * recipient's downloaded files and the files that recipient has not downloaded. A download is tied
 * to a recipient only through the address-book contact with that exact address, found through the
 * parent window's user DAO. Each reader of the record checks it first, since the record may be
 * gone.
 */
#include "detailsdialog.h"

#include "ui_detailsdialog.h"

#include "client/core/daouser.h"
#include "client/core/daowindow.h"
#include "client/core/mycontact.h"
#include "client/core/myenvoi.h"
#include "client/core/myfichier.h"
#include "client/forms/tablewidgetemailitem.h"

#include <QHeaderView>
#include <QPushButton>

namespace {

const int kTypeLigneEmail = 1285;
const QString kFormatEmail = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Ko written in the largest unit, general format (6 significant digits, no
// trailing zeros): 1536 gives "1.5" Mo, 2048 gives "2" Mo.
QString texteTaille(double ko, const QString &go, const QString &mo, const QString &kilo)
{
    // Sizes of 1048576 Ko and more are shown in Go: 1048576 gives "1 Go", while 1023 stays "1023
    // Ko".
    if (ko >= 1048576)
        return go.arg(QString::number(ko / 1048576, 'g', 6));
    if (ko >= 1024)
        return mo.arg(QString::number(ko / 1024, 'g', 6));
    return kilo.arg(QString::number(ko, 'g', 6));
}

} // namespace

DetailsDialog::DetailsDialog(MyEnvoi *envoi, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , envoi(envoi)
    , mainWindow(parent)
    , ui(std::make_unique<Ui_DetailsDialog>())
{
    ui->setupUi(this);
    connect(ui->pBRetour, &QPushButton::clicked, this, &DetailsDialog::OnRetour);
    connect(ui->pBRenvoyer, &QPushButton::clicked, this, &DetailsDialog::OnRenvoyer);

    ui->tableWidgetEmails->horizontalHeader()->hide();
    ui->tableWidgetEmails->verticalHeader()->hide();
    ui->tableWidgetEmails->setShowGrid(false);
    // The table keeps a single column as wide as the table, so each row widget spans it.
    ui->tableWidgetEmails->setColumnWidth(0, ui->tableWidgetEmails->width());

    // A null record leaves every list empty, the count at 0 and the size at "0 Ko".
    const QList<MyFichier *> fichiers = envoi ? *envoi->getListeFichiers() : QList<MyFichier *>();
    const QStringList destinataires = envoi ? envoi->getListeDestinataires() : QStringList();
    ui->label_Date->setText(envoi ? envoi->getDate().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                  : QString());
    ui->label_nbF->setText(QString::number(fichiers.size()));
    // The total adds up the sizes of all files, so 1024 Ko and 512 Ko give "1.5 Mo".
    double total = 0;
    for (const MyFichier *fichier : fichiers)
        total += fichier->getTaille();
    ui->label_Taille->setText(texteTaille(total, QStringLiteral("%1 Go"), QStringLiteral("%1 Mo"),
                                          QStringLiteral("%1 Ko")));

    ui->listWidgetDest->clear();
    ui->listWidgetFichiers->clear();
    ui->tableWidgetEmails->clearContents();
    ui->listWidgetDest->addItems(destinataires);
    for (const MyFichier *fichier : fichiers)
        ui->listWidgetFichiers->addItem(
            QStringLiteral("- ") + fichier->getNom()
            + texteTaille(fichier->getTaille(), QStringLiteral(" (%1 Go)"),
                          QStringLiteral(" (%1 Mo)"), QStringLiteral(" (%1 Ko)")));

    // Entry 0 is "Tous", so recipient i of the record sits at entry i + 1, an offset that
    // m_destinataireChoisi undoes.
    ui->comboBoxDestinataires->addItem(tr("Tous"));
    ui->comboBoxDestinataires->addItems(destinataires);
    ui->labelFiltre->hide();
    ui->comboBoxFTelecharge->addItem(tr("Fichier(s) téléchargés(s)"));
    ui->comboBoxFTelecharge->addItem(tr("Fichier(s) non téléchargé(s)"));
    ui->comboBoxFTelecharge->hide();
    // Connected after the items are added, so filling the box does not run OnDestinataire.
    connect(ui->comboBoxDestinataires, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DetailsDialog::OnDestinataire);
    connect(ui->comboBoxFTelecharge, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DetailsDialog::OnTelecharge);

    // Closing deletes the dialog, so nothing may use it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setMaximumSize(780, 800);
}

DetailsDialog::~DetailsDialog() = default;

void DetailsDialog::OnRetour()
{
    close();
}

void DetailsDialog::OnRenvoyer()
{
    // The sending is handed back only when the parent is a DaoWindow and the record still exists;
    // the dialog closes either way.
    if (auto *services = qobject_cast<DaoWindow *>(mainWindow); services && envoi)
        services->renvoyerEnvoi(envoi);
    close();
}

const MyContact *DetailsDialog::m_contactDe(const QString &adresse) const
{
    auto *services = qobject_cast<DaoWindow *>(mainWindow);
    DaoUser *daoUser = services ? services->getDaoUser() : nullptr;
    if (!daoUser)
        return nullptr;
    for (const MyContact *contact : qAsConst(*daoUser->getListeContacts()))
        if (contact && contact->getEmail() == adresse)
            return contact;
    return nullptr;
}

QList<MyTelechargement> DetailsDialog::m_telechargementsDe(const QString &adresse) const
{
    QList<MyTelechargement> siens;
    const MyContact *contact = m_contactDe(adresse);
    if (!contact || !envoi)
        return siens;
    // Downloads belong to the contact by id, so a recipient with no address-book contact has none.
    for (const MyTelechargement &t : qAsConst(*envoi->getListeTelechargements()))
        if (t.getIdContact() == contact->getId())
            siens.append(t);
    return siens;
}

QString DetailsDialog::m_destinataireChoisi() const
{
    const int index = ui->comboBoxDestinataires->currentIndex();
    // Entry i is recipient i - 1: entry 2 gives the second recipient, while entry 0, -1 or any
    // entry past the list gives an empty string.
    if (!envoi || index < 1 || index > envoi->getListeDestinataires().size())
        return QString();
    return envoi->getListeDestinataires().at(index - 1);
}

void DetailsDialog::m_ecrireResume()
{
    if (!envoi)
        return;
    bool aucun = true;
    for (const MyFichier *fichier : qAsConst(*envoi->getListeFichiers())) {
        int n = 0;
        // Counts every download of this file across all recipients; each match adds 1 through the
        // bool.
        for (const MyTelechargement &t : qAsConst(*envoi->getListeTelechargements()))
            n += t.getIdFichier() == fichier->getId();
        // A file nobody downloaded gets no line, and the "Aucun" line only shows when no file got
        // one.
        if (n == 0)
            continue;
        aucun = false;
        ui->listWidgetDownlFichiers->addItem(tr("Le fichier ") + fichier->getNom()
                                             + tr(" a été téléchargé ") + QString::number(n)
                                             + tr(" fois"));
    }
    if (aucun)
        ui->listWidgetDownlFichiers->addItem(tr("Aucun fichier n'a été téléchargé"));
}

void DetailsDialog::m_ecrireFichiersTelecharges(const QList<MyTelechargement> &telechargements)
{
    if (!envoi)
        return;
    // One line is written per matching download, in the record's file order, so a file downloaded
    // twice gets two dated lines.
    for (const MyFichier *fichier : qAsConst(*envoi->getListeFichiers()))
        for (const MyTelechargement &t : telechargements)
            if (t.getIdFichier() == fichier->getId())
                ui->listWidgetDownlFichiers->addItem(
                    fichier->getNom() + tr(" a été téléchargé le ")
                    + t.getDateTelechargement().toString(QStringLiteral("dd/MM/yyyy à HH:mm")));
}

void DetailsDialog::m_ajouterLigneEmail(int row, const QString &texte, const QString &icone,
                                        bool details, QList<QDateTime> *dates)
{
    // The row widget takes the table as parent and goes in column 0 of the new row; only a row
    // made with details gets its button tied to OnDetailsEmails.
    auto *ligne = new TableWidgetEmailItem(texte, icone, details, dates, ui->tableWidgetEmails,
                                           Qt::WindowFlags(), kTypeLigneEmail);
    ui->tableWidgetEmails->insertRow(row);
    ui->tableWidgetEmails->setCellWidget(row, 0, ligne);
    if (details && ligne->getDetailsButton())
        connect(ligne->getDetailsButton(), &QPushButton::clicked, this,
                &DetailsDialog::OnDetailsEmails);
}

void DetailsDialog::DetailsDisplay()
{
    if (!envoi)
        return;
    if (envoi->options.isEmpty()) {
        ui->label_7->hide();
        ui->listWidgetOption->hide();
    } else {
        ui->listWidgetOption->addItems(envoi->options);
    }

    ui->comboBoxDestinataires->setCurrentIndex(0);
    ui->listWidgetDownlFichiers->clear();
    if (ui->comboBoxDestinataires->currentIndex() == 0)
        m_ecrireResume();

    ui->tableWidgetEmails->clearContents();
    const QStringList destinataires = envoi->getListeDestinataires();
    const QList<MyEvenement> evenements = envoi->getListeEvenements();
    // Each recipient gets at most one "open" row: a dated row for a single open, a row with a
    // details button holding a copy of all dates for several opens, and none for zero.
    for (const QString &adresse : destinataires) {
        QList<QDateTime> ouvertures;
        for (const MyEvenement &e : evenements)
            if (e.getEmail() == adresse && e.getEvent() == QLatin1String("open"))
                ouvertures.append(e.getDateCreation());
        // Rows go in at 0, each one above the last: recipients A then B, both with opens, show B's
        // row first.
        if (ouvertures.size() == 1)
            m_ajouterLigneEmail(0,
                                adresse + tr(" a ouvert cet email le ")
                                    + ouvertures.first().toString(kFormatEmail)
                                    + QStringLiteral(" "),
                                QStringLiteral(":/icones/icones/mail_open.png"), false, nullptr);
        else if (ouvertures.size() > 1)
            m_ajouterLigneEmail(0, adresse + tr(" a ouvert cet email plusieurs fois "),
                                QStringLiteral(":/icones/icones/mail_open.png"), true,
                                new QList<QDateTime>(ouvertures));
    }
    // r is taken after the open rows, so every "delivered" row goes below them; since each is
    // inserted at the same r, they appear in reverse of the loop order, one per delivered event.
    const int r = ui->tableWidgetEmails->rowCount();
    for (const QString &adresse : destinataires)
        for (const MyEvenement &e : evenements)
            if (e.getEmail() == adresse && e.getEvent() == QLatin1String("delivered"))
                m_ajouterLigneEmail(r,
                                    adresse + tr(" a reçu l'email le ")
                                        + e.getDateCreation().toString(kFormatEmail)
                                        + QStringLiteral(" "),
                                    QStringLiteral(":/icones/icones/mail_ok.png"), false, nullptr);
}

void DetailsDialog::OnDestinataire(int index)
{
    // Choosing a recipient shows the second filter, reset to its first entry, and lists that
    // recipient's downloaded files; a recipient without a contact leaves the list empty.
    if (index != 0) {
        ui->labelFiltre->show();
        ui->comboBoxFTelecharge->setCurrentIndex(0);
        ui->comboBoxFTelecharge->show();
        ui->listWidgetDownlFichiers->clear();
        const QString adresse = m_destinataireChoisi();
        if (!m_contactDe(adresse))
            return;
        m_ecrireFichiersTelecharges(m_telechargementsDe(adresse));
        return;
    }
    ui->labelFiltre->hide();
    ui->comboBoxFTelecharge->hide();
    ui->comboBoxDestinataires->setCurrentIndex(0);
    ui->listWidgetDownlFichiers->clear();
    if (ui->comboBoxDestinataires->currentIndex() == 0)
        m_ecrireResume();
}

void DetailsDialog::OnTelecharge(int index)
{
    ui->listWidgetDownlFichiers->clear();
    if (!envoi)
        return;
    const QString adresse = m_destinataireChoisi();
    const QList<MyTelechargement> siens = m_telechargementsDe(adresse);
    if (index == 0) {
        m_ecrireFichiersTelecharges(siens);
        return;
    }
    bool tous = true;
    // Entry 1 lists every file this recipient has not downloaded; when the address has no contact,
    // that is every file.
    for (const MyFichier *fichier : qAsConst(*envoi->getListeFichiers())) {
        const bool telecharge = std::any_of(siens.begin(), siens.end(), [&](const auto &t) {
            return t.getIdFichier() == fichier->getId();
        });
        if (telecharge)
            continue;
        tous = false;
        ui->listWidgetDownlFichiers->addItem(fichier->getNom());
    }
    // The single "all files" line is added only when every file was downloaded.
    if (tous)
        ui->listWidgetDownlFichiers->addItem(adresse + tr(" a téléchargé tous les fichiers"));
}

void DetailsDialog::OnDetailsEmails()
{
    // The clicked button is a child of its row widget, so its parent is the row.
    auto *bouton = qobject_cast<QWidget *>(sender());
    auto *ligne = bouton ? dynamic_cast<TableWidgetEmailItem *>(bouton->parentWidget()) : nullptr;
    if (!ligne)
        return;
    int r = -1;
    // The row's index is found by scanning column 0 for that widget, because rows shift when
    // others are inserted.
    for (int i = 0; i < ui->tableWidgetEmails->rowCount() && r < 0; ++i)
        if (ui->tableWidgetEmails->cellWidget(i, 0) == ligne)
            r = i;
    if (r < 0 || !ligne->getDates())
        return;
    const QList<QDateTime> dates = *ligne->getDates();
    // Each date goes in at r + 1, just under the clicked row, pushing the previous one down, so
    // the dates show in reverse order of the list.
    for (const QDateTime &date : dates)
        m_ajouterLigneEmail(r + 1, tr(" - le ") + date.toString(kFormatEmail) + QStringLiteral(" "),
                            QString(), false, nullptr);
}
