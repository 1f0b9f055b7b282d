/*
 * A yes/no confirmation dialog built in code rather than from a form. It has a fixed layout: a
 * warning icon, the question as a bold label, and two buttons that accept or reject.
 */
#include "confirmersuppressiondialog.h"

#include <QLabel>
#include <QPushButton>

confirmersuppressionDialog::confirmersuppressionDialog(const QString &question, QWidget *parent,
                                                       Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , m_question(question)
{
    // Object names let style sheets and findChild lookups reach the dialog and its widgets by
    // name.
    setObjectName(QStringLiteral("confirmersuppressionDialog"));
    resize(480, 175);
    setFont(QFont(QStringLiteral("Tahoma")));
    setStyleSheet(QStringLiteral("background-color:rgb(242,242,242);"));
    setWindowTitle(tr("Attention"));
    QFont gras(QStringLiteral("Tahoma"));
    // 75 is the bold weight on Qt's 0–99 font weight scale.
    gras.setWeight(75);
    const QString styleBouton
        = QStringLiteral("color:#727981;background-color:#ffd648;\nborder-radius:4px;\n\n");
    auto *oui = new QPushButton(tr("Oui"), this);
    oui->setObjectName(QStringLiteral("pbOui"));
    // Positions are absolute pixels inside the 480 by 175 window; the question label is 341 by 21
    // pixels and does not wrap.
    oui->setGeometry(290, 120, 75, 23);
    auto *non = new QPushButton(tr("Non"), this);
    non->setObjectName(QStringLiteral("pbNon"));
    non->setGeometry(390, 120, 75, 23);
    for (QPushButton *bouton : {oui, non}) {
        bouton->setFont(gras);
        bouton->setStyleSheet(styleBouton);
    }
    auto *icone = new QLabel(this);
    icone->setObjectName(QStringLiteral("label"));
    icone->setGeometry(40, 30, 61, 61);
    icone->setPixmap(QPixmap(QStringLiteral(":/icones/icones/attention.png")));
    auto *message = new QLabel(this);
    message->setObjectName(QStringLiteral("lblmsg"));
    message->setGeometry(120, 50, 341, 21);
    message->setFont(gras);
    message->setStyleSheet(QStringLiteral("color:#727981;background-color:rgb(242,242,242);"));
    // Plain text, so the question is shown literally and never read as markup.
    message->setTextFormat(Qt::PlainText);
    message->setText(m_question);
    // "Oui" accepts and "Non" rejects, so exec() returns Accepted only after "Oui".
    connect(oui, &QPushButton::clicked, this, &confirmersuppressionDialog::on_pbOui_clicked);
    connect(non, &QPushButton::clicked, this, &confirmersuppressionDialog::on_pbNon_clicked);
}

confirmersuppressionDialog::~confirmersuppressionDialog() = default;

void confirmersuppressionDialog::on_pbNon_clicked()
{
    reject();
}

void confirmersuppressionDialog::on_pbOui_clicked()
{
    accept();
}
