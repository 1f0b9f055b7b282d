/*
 * About box that fills its labels from the application constants when it is built, and closes on
 * "Fermer".
 */
#include "aproposdialog.h"

#include "ui_aproposdialog.h"

#include "client/core/constapplication.h"

aproposdialog::aproposdialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_aproposdialog>())
{
    ui->setupUi(this);
    // Plain text, so the host name is shown literally and never read as rich text.
    ui->label_2->setTextFormat(Qt::PlainText);
    ui->label_2->setText(HOTE_SITE);
    ui->label_9->setText(TITRE_APPLICATION);
    ui->label_7->setText(tr("%1 est une marque déposée de %2.").arg(NOM_PRODUIT, NOM_EDITEUR));
    ui->label->setText(tr("Pour utiliser %1 vous devez disposer d\u2019un compte %2.")
                           .arg(NOM_APPLICATION, NOM_PRODUIT));
    connect(ui->pbFermer, &QPushButton::clicked, this, &aproposdialog::OnFermer);
}

aproposdialog::~aproposdialog() = default;

void aproposdialog::OnFermer()
{
    // close() only hides the dialog here; the object itself stays alive.
    close();
}
