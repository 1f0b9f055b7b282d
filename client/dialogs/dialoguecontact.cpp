/*
 * Base of the contact dialogs: it builds the shared form on itself, and its slots move the
 * selected groups between the two group lists or reject the dialog.
 */
#include "dialoguecontact.h"

#include "finavecfenetre.h"
#include "formulairecontact.h"
#include "ui_contactdialog.h"

DialogueContact::DialogueContact(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    m_formulaire = std::make_unique<FormulaireContact>(this);
    new FinAvecFenetre(this);
}

DialogueContact::~DialogueContact() = default;

void DialogueContact::on_btnSel_clicked()
{
    FormulaireContact::deplacerSelection(m_formulaire->ui()->listWidgetGroupes,
                                         m_formulaire->ui()->listWidgetGroupesSel);
}

void DialogueContact::on_btnDesel_clicked()
{
    // The same helper as for btnSel with the two lists swapped, so the groups go back.
    FormulaireContact::deplacerSelection(m_formulaire->ui()->listWidgetGroupesSel,
                                         m_formulaire->ui()->listWidgetGroupes);
}

void DialogueContact::on_btnAnnuler_clicked()
{
    reject();
}
