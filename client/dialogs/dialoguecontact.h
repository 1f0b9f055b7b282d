#pragma once

#include <QDialog>

#include <memory>

class FormulaireContact;

/**
 * What the add and edit dialogs share: the form "ContactDialog" with its
 * lists, the moves of groups between them, "Annuler", and the end of the
 * dialog when its window goes. Each dialog adds its own "Valider".
 */
class DialogueContact : public QDialog
{
    Q_OBJECT

public slots:
    void on_btnSel_clicked();
    void on_btnDesel_clicked();
    void on_btnAnnuler_clicked();

public:
    ~DialogueContact() override;

protected:
    /** `parent` is the main window (a DaoWindow). */
    DialogueContact(QWidget *parent, Qt::WindowFlags flags);

    std::unique_ptr<FormulaireContact> m_formulaire;
};
