#include "mainwindow.h"

// MainWindow's sendings page: the user's sendings, their details and resending.

void MainWindow::init_data_page_mes_envois()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
}

void MainWindow::OnFiltreTousEnvois() { }
void MainWindow::OnFiltreActifEnvois() { }
void MainWindow::OnFiltreInactifEnvois() { }
void MainWindow::OnRefreshEnvois(MyEnvoi *) { }
void MainWindow::OnSupprimerEnvoi() { }
void MainWindow::OnDetailsEnvoi() { }
void MainWindow::OnReponseSuppressionEnvoi(bool, long) { }
void MainWindow::OnExpandEnvoiRow() { }
void MainWindow::Renvoyer() { }
void MainWindow::OnRenvoyerFichier() { }
