/*
 * Builds the small message box from its Designer form and puts the word-wrapped text in lblmsg.
 * The Fermer button calls close(), which rejects the dialog.
 */
#include "msgdialog.h"

#include "ui_msgdialog.h"

msgdialog::msgdialog(const QString &texte, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , ui(std::make_unique<Ui_msgDialog>())
    , message(texte)
{
    ui->setupUi(this);
    ui->lblmsg->setText(texte);
    ui->lblmsg->setWordWrap(true);
    connect(ui->pbFermer, &QPushButton::clicked, this, &msgdialog::OnFermer);
}

msgdialog::~msgdialog() = default;

void msgdialog::setTextFormat(Qt::TextFormat format)
{
    ui->lblmsg->setTextFormat(format);
}

void msgdialog::OnFermer()
{
    close();
}
