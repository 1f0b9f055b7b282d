/*
 * Builds the "files sent" notice entirely in code, with no form file: a title label, a white box
 * holding two labels, the list of file names and "Retour", and a dark strip across the top. Every
 * label comes from the local helper etiquette. The constructor copies only the names out of the
 * given vector and keeps none of its pointers. "Retour" is wired by hand to the slot that closes
 * the dialog.
 */
#include "fichierenvoyedialog.h"

#include "client/core/myfichier.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// Makes a Tahoma label as a child of `parent`, so the parent owns it. A `points` of 0 or less
// keeps the font's default size. The label is returned so the caller can set its object name.
QLabel *etiquette(const QString &texte, QWidget *parent, const QRect &geometrie, int points,
                  const QString &style)
{
    auto *label = new QLabel(texte, parent);
    label->setGeometry(geometrie);
    QFont font(QStringLiteral("Tahoma"));
    if (points > 0)
        font.setPointSize(points);
    label->setFont(font);
    label->setStyleSheet(style);
    return label;
}

} // namespace

fichierenvoyeDialog::fichierenvoyeDialog(QVector<MyFichier *> *fichiers, QWidget *parent,
                                         Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(QStringLiteral("fichierenvoyeDialog"));
    resize(400, 300);
    setFont(QFont(QStringLiteral("Tahoma")));
    setStyleSheet(QStringLiteral("background-color:#ffd648"));
    setWindowTitle(QString());

    etiquette(tr("Fichiers envoyés avec succès !"), this, QRect(40, 20, 261, 41), 14,
              QStringLiteral("color:rgb(61,74,84);"))
        ->setObjectName(QStringLiteral("label"));
    auto *groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(40, 60, 331, 211);
    groupBox->setStyleSheet(QStringLiteral("background-color:rgb(255,255,255);"));
    etiquette(tr("Votre destinataire va recevoir un email pour l'informer."), groupBox,
              QRect(20, 0, 281, 21), 0, QStringLiteral("color:#727981"))
        ->setObjectName(QStringLiteral("label_2"));
    etiquette(tr("LISTE DES FICHIERS :"), groupBox, QRect(20, 20, 111, 16), 0,
              QStringLiteral("color:#727981"))
        ->setObjectName(QStringLiteral("label_3"));
    m_liste = new QListWidget(groupBox);
    m_liste->setObjectName(QStringLiteral("listWidgetFichiers"));
    m_liste->setGeometry(20, 40, 256, 121);
    m_liste->setStyleSheet(QStringLiteral("color:#727981"));
    auto *retour = new QPushButton(tr("Retour"), groupBox);
    retour->setObjectName(QStringLiteral("pbRetour"));
    retour->setGeometry(200, 175, 75, 23);
    QFont gras(QStringLiteral("Tahoma"));
    // 75 is the weight that QFont::Bold has on the Qt 5 scale, so the "Retour" text is drawn bold.
    gras.setWeight(75);
    retour->setFont(gras);
    retour->setStyleSheet(
        QStringLiteral("color:#727981;background-color:#ffd648;\nborder-radius:4px;"));
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 0, 401, 16);
    frame->setStyleSheet(QStringLiteral("background-color:rgb(61,74,84);"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    // No setupUi runs here, so connectSlotsByName never wires the on_ slot. Without this explicit
    // connect, "Retour" would do nothing.
    connect(retour, &QPushButton::clicked, this, &fichierenvoyeDialog::on_pbRetour_clicked);

    // A null vector adds no rows, and null entries are skipped. The names keep the vector's order.
    if (fichiers)
        for (const MyFichier *fichier : *fichiers)
            if (fichier)
                m_liste->addItem(fichier->getNom());
}

fichierenvoyeDialog::~fichierenvoyeDialog() = default;

void fichierenvoyeDialog::on_pbRetour_clicked()
{
    // close() only hides the dialog; it is not deleted here.
    close();
}
