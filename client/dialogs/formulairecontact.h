#pragma once

#include <QList>
#include <QString>

#include <memory>

class DaoUser;
class DaoWindow;
class EditionContacts;
class MyContact;
class QDialog;
class QListWidget;
class Ui_ContactDialog;

/**
 * The form "ContactDialog" that the add and edit dialogs share, with what
 * both do on it: the lists filled from the user DAO (groups, countries,
 * calling codes sorted by value, languages, the external flag), the moves of
 * groups between the two lists, the address check, and the record built
 * from the fields. Held by its dialog, whose slots the form wires by name.
 */
class FormulaireContact
{
public:
    /** `dialog` is the form's owner; its parent is the window. */
    explicit FormulaireContact(QDialog *dialog);
    ~FormulaireContact();

    Ui_ContactDialog *ui() const { return m_ui.get(); }

    /**
     * The user's groups, in list order: those whose id `idChoisis` holds go to
     * the chosen list, the others to the available one.
     */
    void remplirGroupes(const QList<int> &idChoisis);
    /**
     * For each row of `liste`, top to bottom, the id of the first group of the
     * user DAO's list with that label; a label of no group adds nothing.
     */
    static QList<int> idGroupesDesLibelles(const QListWidget *liste, DaoUser *dao);
    /** Moves the selected items of `de` to the end of `vers`. */
    static void deplacerSelection(QListWidget *de, QListWidget *vers);

    /**
     * True when `email` follows the address rule; otherwise shows "Erreur sur
     * l'email" over the dialog and puts the focus back on the e-mail field.
     */
    bool emailAccepte(const QString &email) const;

    /**
     * A record of the fields: owner, e-mail (`email`), names, company, mobile,
     * calling code, the chosen groups, the chosen country (when one of that
     * name exists), the language (when one is current) and the external flag.
     */
    MyContact contactSaisi(const QString &email) const;

    /** The window's services; null when the parent offers none. */
    DaoWindow *fenetre() const;
    DaoUser *daoUser() const;
    EditionContacts *daoContact() const;

private:
    QDialog *m_dialog; // the owner of this form
    std::unique_ptr<Ui_ContactDialog> m_ui;
};
