#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class DaoUser;
class MyGroupe;
class QPushButton;
class QTableWidgetItem;
class TableWidget2pbItem;
class Ui_GroupesDialog;

/**
 * The groups management dialog: every group of the user DAO's list with its
 * number of contacts, newest on top; a group added by name, renamed in place
 * ("Renommer", then "Valider" or "Annuler" on the same row) or deleted.
 *
 * Its parent is the main window, through which (as a DaoWindow) it reaches
 * the user DAO's group and contact lists and the group DAO; the window
 * records it as its groups dialog, and the group DAO calls the three reply
 * slots below with the reply of each request sent meanwhile. A row is found
 * by the group id in its hidden column, never through a record pointer.
 * Closing it does not delete it.
 */
class GestionGroupesDialog : public QDialog
{
    Q_OBJECT

public slots:
    void OnRenommer();
    void OnSupprimer();
    /**
     * A group the service created: appended to the user DAO's group list,
     * which then owns it, and shown on top, unless the list already holds one
     * with its id.
     */
    void OnGroupAdded(MyGroupe *pg);
    /** A group renamed on the service; its record already holds the new label. */
    void OnGroupRenamed(MyGroupe *pg);
    /**
     * A deletion answered: when done, the group's rows go, the group leaves
     * the user DAO's list (its record is deleted) and every contact's group
     * ids; when refused, an error box says so.
     */
    void OnGroupeSupprime(bool isdeleted, long idgroupe);
    void on_lineEditGroupe_returnPressed();
    void on_btnFermer_clicked();
    void on_btnAjouter_clicked();

public:
    explicit GestionGroupesDialog(QWidget *parent = nullptr,
                                  Qt::WindowFlags flags = Qt::WindowFlags());
    ~GestionGroupesDialog() override;

private:
    /** The window's user DAO; null when the parent offers none. */
    DaoUser *m_daoUser() const;
    int m_idUtilisateur() const;
    void m_insererLigne(MyGroupe *groupe);
    /** The first row showing that group id; -1 when none. */
    int m_ligneDuGroupe(long idGroupe) const;
    /** The row of the cell widget holding `bouton`; -1 when none. */
    int m_ligneDuBouton(const QObject *bouton) const;
    int m_idDeLigne(int row) const;
    /** Ends the in-place editor of a label cell, keeping what was typed or not. */
    void m_fermerEditeur(int row, bool garder);
    /** Buttons back to "Renommer" / "Supprimer", label flags back; rename mode over. */
    void m_finirRenommage(int row);

    std::unique_ptr<Ui_GroupesDialog> ui;
    /** True from "Renommer" until the rename is answered or cancelled. */
    bool renommageEnCours = false;
    /** The group being renamed, and its label and flags before. */
    long m_idRenomme = 0;
    QString m_libelleAvant;
    int m_flagsAvant = 0;
    /** Set while an add request waits: a second Enter sends nothing. */
    bool m_ajoutEnCours = false;
};
