#include "mainwindow.h"

// MainWindow's reception page: received files and their download.

void MainWindow::init_data_page_reception()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
}

void MainWindow::init_ui_page_reception() { }
void MainWindow::on_recep_begin_page_requested() { }
void MainWindow::on_recep_previous_page_requested() { }
void MainWindow::on_recep_next_page_requested() { }
void MainWindow::on_recep_end_page_requested() { }
void MainWindow::update_recep_index_page() { }
void MainWindow::update_recep_view_page() { }
void MainWindow::init_download_file(QModelIndex) { }
void MainWindow::init_download_file() { }
void MainWindow::fullDownloadProgressBar(qlonglong, qlonglong, ulong) { }
void MainWindow::OnDownloadProgress(qlonglong, qlonglong) { }
