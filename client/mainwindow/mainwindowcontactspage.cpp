#include "mainwindow.h"

// MainWindow's contacts page: contacts, groups and the CSV import.

void MainWindow::init_data_page_mes_contacts()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
}

void MainWindow::OnGroupAdded(MyGroupe *) { }
void MainWindow::OnGroupRenamed(MyGroupe *) { }
void MainWindow::OnGroupeSupprime(bool, long) { }
void MainWindow::OnGroupeSelected(int, int) { }
void MainWindow::OnListeContactsUpdated() { }
void MainWindow::OnModifierContact() { }
void MainWindow::OnSupprimerContact() { }
void MainWindow::OnContactSupprime(bool, long) { }
void MainWindow::on_btnImportcsv_clicked() { }
void MainWindow::on_searchContact() { }
void MainWindow::on_btnAjoutUnContact_clicked() { }
void MainWindow::on_btnGroupes_clicked() { }
void MainWindow::on_searchContact_textChanged(QString) { }
void MainWindow::OnUpdateItemContact(QStandardItem *) { }
void MainWindow::OnAddContact() { }
void MainWindow::OnFiltrerContactGroupe(QModelIndex) { }
