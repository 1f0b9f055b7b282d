/*
 * Adapts the main window for a guest, who can only receive files. The constructor removes the
 * account links and adds a signup link. It places a code field and an OK button above the
 * reception list, hides every page button except reception, and opens that page. Submitting a code
 * asks the file DAO to list the downloads for that code into recep_model, then shows the reception
 * page from its start.
 */
#include "mainwindowguest.h"

#include "logging.h"

#include "client/core/constapplication.h"
#include "client/core/myuser.h"
#include "client/forms/mainwindowform.h"
#include "client/forms/pagebutton.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/receptiontablemodel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

MainWindowGuest::MainWindowGuest(QWidget *parent, MyUser *user, DaoUser *daoUser,
                                 QNetworkAccessManager *manager)
    : MainWindow(parent, user, daoUser, manager)
{
    // The e-mail is HTML-escaped because the label renders the text as rich text.
    libelleoffre->setText(
        QStringLiteral("%1 - <b>%2</b>")
            .arg(user ? user->getEmail().toHtmlEscaped() : QString(), tr("RÉCEPTION DE FICHIER")));

    // The account's links mean nothing to a guest.
    for (QLabel **lien : {&ui->compteLabel, &ui->label_7, &ui->helpLabel}) {
        // Each label is removed from its layout and deleted, and the ui pointer is set to nullptr,
        // so later code sees nullptr rather than a freed widget.
        ui->horizontalLayout_3->removeWidget(*lien);
        delete *lien;
        *lien = nullptr;
    }
    auto *signup = new QLabel(ui->groupBoxEntete);
    signup->setObjectName(QStringLiteral("signup_label"));
    signup->setText(
        tr("<html><head/><body><a href=\"%1\"><span style=\" text-decoration: none; "
           "color:#000000;\">En savoir plus sur la solution %2</span></a></body></html>")
            .arg(URL_SITE, NOM_APPLICATION));
    signup->setOpenExternalLinks(true);
    QSizePolicy politique(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred,
                          QSizePolicy::Label);
    signup->setSizePolicy(politique);
    signup->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->horizontalLayout_3->addWidget(signup);

    auto *invite = new QLabel(
        tr("Saisir le code de téléchargement indiqué dans le mail %1 :").arg(NOM_APPLICATION));
    champCode = new QLineEdit;
    champCode->setStyleSheet(
        QStringLiteral("background-color: white; border-radius: 3px; border: 2px solid lightgray"));
    champCode->setMaximumWidth(80);
    champCode->setAlignment(Qt::AlignCenter);
    boutonOk = new QPushButton(QStringLiteral("OK"));
    boutonOk->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The button takes the hidden invitations button's style so it looks like the page's other
    // buttons.
    boutonOk->setStyleSheet(recep_invitations_button->styleSheet());

    auto *barre = qobject_cast<QBoxLayout *>(ui->recep_top_widget->layout());
    recep_invitations_button->hide();
    recep_download_button->hide();
    // Each widget is inserted at index 0, so the last one inserted comes first: the prompt, then
    // the field, then OK.
    barre->insertWidget(0, boutonOk);
    barre->insertWidget(0, champCode);
    barre->insertWidget(0, invite);
    barre->setContentsMargins(20, -1, -1, -1);
    // A code submitted during a download would rebuild the list the run reads.
    m_controlesReceptionEnPlus << boutonOk << champCode;

    for (PageButton *bouton : {m_pbEnvoyer, m_pbMesfichiers, m_pbMesenvois, m_pbMescontacts})
        bouton->hide();
    auto *navigation = qobject_cast<QBoxLayout *>(ui->groupBox_2->layout());
    // The expanding spacer at index 0 pushes the remaining navigation buttons, in practice only
    // reception, to the right.
    navigation->insertSpacerItem(
        0, new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    navigation->setContentsMargins(-1, -1, 20, -1);

    // click() has no effect on a disabled button, so the page is opened first and the button is
    // disabled after.
    m_pbReception->click();
    m_pbReception->setEnabled(false);
    m_pbReception->setMinimumWidth(100);
}

MainWindowGuest::~MainWindowGuest() = default;

void MainWindowGuest::init_data_page_reception()
{
    // Qt::UniqueConnection keeps a repeated call from connecting the slot a second time, which
    // would submit each code twice.
    connect(boutonOk, &QPushButton::clicked, this, &MainWindowGuest::on_code_button_clicked,
            Qt::UniqueConnection);
}

void MainWindowGuest::on_code_button_clicked()
{
    // Nothing is submitted while a download runs. An empty field is ignored.
    if (champCode->text().isEmpty() || m_telechargementEnCours)
        return;
    if (m_listesReceptionPossibles()) {
        const SuppressionDifferee::Attente attente = m_attenteDansCeSlot();
        getDaoFichier()->setReceptionModel(recep_model);
        // Text that is not a number makes toInt() return 0, and 0 is then submitted as the code.
        // The call may process events, so the guard is checked before any widget is used.
        getDaoFichier()->listDownloadInvite(token, champCode->text().toInt());
        if (attente.fermeture())
            return;
    }
    // This runs even when no listing was requested. The field is then cleared whatever the
    // outcome.
    on_recep_begin_page_requested();
    if (recep_model->rowCount() > 0 && recep_download_button->isHidden())
        recep_download_button->show();
    champCode->clear();
}
