/*
 * Builds the larger message box by hand: an icon beside a column that holds a scroll area around
 * the text label and a right-aligned Fermer button. setText sets the label and resizes it to its
 * text. appendText joins the old and new text and sends the result back through setText, so the
 * scroll area always sees the new height.
 */
#include "msgdialogscroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

MsgDialog::MsgDialog(const QString &texte, QWidget *parent)
    : QDialog(parent)
    , scrollArea(new QScrollArea(this))
    , lblIcone(new QLabel)
    , lblTexte(new QLabel)
    , pbFermer(new QPushButton)
{
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    lblIcone->setObjectName(QStringLiteral("lblIcone"));
    lblTexte->setObjectName(QStringLiteral("lblTexte"));
    pbFermer->setObjectName(QStringLiteral("pbFermer"));

    lblIcone->setFixedSize(60, 60);
    lblIcone->setPixmap(QPixmap(QStringLiteral(":/icones/icones/attention.png")));

    QFont police(QStringLiteral("Tahoma"));
    police.setWeight(QFont::Bold);
    lblTexte->setFont(police);
    pbFermer->setFont(police);

    lblTexte->setStyleSheet(QStringLiteral("color:#727981;"));
    lblTexte->setAlignment(Qt::AlignCenter);
    lblTexte->setWordWrap(true);
    scrollArea->setWidget(lblTexte);

    pbFermer->setText(tr("Fermer"));
    pbFermer->setStyleSheet(
        QStringLiteral("color:#727981;background-color:#ffd648;border-radius:4px;"));
    pbFermer->setFixedSize(75, 23);

    auto *ligneBouton = new QHBoxLayout;
    ligneBouton->addItem(new QSpacerItem(30, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ligneBouton->addWidget(pbFermer);
    auto *colonne = new QVBoxLayout;
    colonne->addWidget(scrollArea);
    colonne->addLayout(ligneBouton);
    auto *disposition = new QHBoxLayout;
    disposition->addWidget(lblIcone);
    disposition->addLayout(colonne);
    setLayout(disposition);

    setFixedSize(600, 300);
    // With its width fixed, the wrapped label grows only in height, and the scroll area scrolls
    // that extra height.
    lblTexte->setFixedWidth(480);

    // On a dialog, close() rejects, so a running exec() returns QDialog::Rejected.
    connect(pbFermer, &QPushButton::clicked, this, &QWidget::close);

    setText(texte);
}

MsgDialog::~MsgDialog() = default;

void MsgDialog::appendText(const QString &texte)
{
    setText(lblTexte->text() + texte);
}

void MsgDialog::setText(const QString &texte)
{
    lblTexte->setText(texte);
    // The scroll area does not resize its widget by itself, so without adjustSize a longer text
    // would be cut instead of scrolled.
    lblTexte->adjustSize();
}
