#include "mainwindow.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
}

MainWindow::~MainWindow() = default;

void MainWindow::OnRefreshMesFichiers(long iddossier)
{
    m_dossierAffiche = iddossier;
}
