#pragma once

#include "dialoguecontact.h"

/**
 * Adds one contact to the address book: the form's fields, the country,
 * language, external flag and calling code (on "France", "français", "Non"
 * and "33" when the lists hold them) and the chosen groups, sent through the
 * window's contact DAO once the address follows the rule. A refused address
 * keeps the dialog open with what was typed.
 */
class AjouterContactDialog : public DialogueContact
{
    Q_OBJECT

public slots:
    void on_btnValider_clicked();

public:
    /** `parent` is the main window (a DaoWindow). */
    explicit AjouterContactDialog(QWidget *parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~AjouterContactDialog() override;
};
