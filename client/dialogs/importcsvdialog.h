#pragma once

#include "selecteursfichiers.h"

#include <QDialog>
#include <QString>

#include <memory>

class Ui_ImportcsvDialog;

/**
 * Imports a CSV file of contacts into the address book, every contact joining
 * the groups chosen here. The file is chosen through the window's SelecteursFichiers and read
 * whole by LecteurCsvContacts; the contacts travel in one request of the
 * window's contact DAO. Lines that give no contact are listed in one message
 * box; a file that cannot be opened leaves the dialog open.
 */
class ImportcsvDialog : public QDialog
{
    Q_OBJECT

public slots:
    void on_btnParcourir_clicked();
    void on_btnAnnuler_clicked();
    void on_btnImporter_clicked();
    void on_btnSel_clicked();
    void on_btnDesel_clicked();

public:
    /** `parent` is the main window (a DaoWindow). */
    explicit ImportcsvDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ImportcsvDialog() override;

    /** The chooser of "Parcourir" (the file dialog unless set). */
    void setSelecteurs(const SelecteursFichiers &selecteurs) { m_selecteurs = selecteurs; }

private:
    std::unique_ptr<Ui_ImportcsvDialog> ui;
    QString cheminFichier;
    SelecteursFichiers m_selecteurs = SelecteursFichiers::dialoguesFichiers();
};
