#include "mainwindow.h"

// MainWindow's personal space page: folders and files.

void MainWindow::init_data_page_mes_fichiers()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
}

void MainWindow::on_listWidgetFichiers_currentItemChanged(QListWidgetItem *, QListWidgetItem *) { }
void MainWindow::OnRefreshListeFichiers() { }
void MainWindow::on_btnEnvoyerFichier_clicked() { }
void MainWindow::on_btnCreerDossier_clicked() { }
void MainWindow::OnNouveauDossier(MyDossier *) { }
void MainWindow::OnDoubleClickDossier() { }
void MainWindow::OnDoubleClickDossierPB() { }
void MainWindow::OnTreeDossiersClicked(QModelIndex) { }
void MainWindow::OnSupprimerDossier() { }
void MainWindow::OnCollapsed(QModelIndex) { }
void MainWindow::OnExpanded(QModelIndex) { }
