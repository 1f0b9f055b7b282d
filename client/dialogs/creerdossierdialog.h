#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class creerDossierDialog;
}

/**
 * Asks for the name of a new folder of the personal space and has the
 * window's file DAO create it under the folder chosen in the window. The
 * created folder reaches the window by the DAO's signal; this dialog sees
 * none of it.
 */
class creerDossierDialog : public QDialog
{
    Q_OBJECT

public:
    /** `parent` is the main window (a DaoWindow with a file DAO). */
    creerDossierDialog(int idUser, int idParent, QWidget *parent,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~creerDossierDialog() override;

public slots:
    /** Sends the name as typed (an empty one sends nothing), then closes, in every case. */
    void on_btnCreer_clicked();
    void on_btnAnnuler_clicked();

private:
    std::unique_ptr<Ui::creerDossierDialog> ui;
    QWidget *m_mainWindow; // the parent, which owns this dialog
    int m_idUser;
    int m_idParent;
};
