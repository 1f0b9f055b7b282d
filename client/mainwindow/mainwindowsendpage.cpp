#include "mainwindow.h"

// MainWindow's send page: recipients, files, options and the send flow.

void MainWindow::init_data_page_envoyer()
{
    const std::unique_ptr<QObject> loader = m_loaderPourCeSlot();
}

void MainWindow::on_pbAjouter_clicked() { }
void MainWindow::OnFermerContacts() { }
void MainWindow::OnFilelifeActivated(QString) { }
void MainWindow::OnSendinglifeActivated(QString) { }
void MainWindow::OnSupprimerDestinataire() { }
void MainWindow::on_optProtegerEnvoiMdp_clicked() { }
void MainWindow::on_optCryptageFichier_clicked() { }
void MainWindow::on_optProtegerEnvoiMdp_toggled(bool) { }
void MainWindow::on_groupBox__toggled(bool) { }
void MainWindow::on_comboBoxModeEnvoiMDP_currentIndexChanged(QString) { }
void MainWindow::on_comboBox_2typEnvoiCLeCryptage_currentIndexChanged(QString) { }
void MainWindow::on_pushButton_6_clicked() { }
void MainWindow::OnAddItemClicked(int, int) { }
void MainWindow::OnBtnRetirerToutDestinataire() { }
void MainWindow::onBtnAJouterDestinataireClick() { }
void MainWindow::on_txtBoxDestinaires_editingFinished() { }
void MainWindow::on_txtBoxDestinaires_textChanged(QString) { }
void MainWindow::on_txtBoxDestinaires_textChanged() { }
void MainWindow::on_listWidgetDestinataires_itemDoubleClicked(QStandardItem *) { }
void MainWindow::on_listWidgetDestinataires_itemClicked(QListWidgetItem *) { }
void MainWindow::on_txtBoxDestinaires_cursorPositionChanged() { }
void MainWindow::on_txtBoxDestinaires_focusOut() { }
void MainWindow::on_btnToutRetirerContact_clicked() { }
void MainWindow::on_mesContactsBtn_clicked() { }
void MainWindow::OnSelectAllContacts() { }
void MainWindow::OnSearchContact2() { }
void MainWindow::OnRemoveTempZip() { }
void MainWindow::OnShowFailReason() { }
void MainWindow::on_btnAjoutFichiers_clicked() { }
void MainWindow::on_btnAjoutDossier_clicked() { }
void MainWindow::on_toolBtnAjoutFichier_clicked() { }
void MainWindow::on_toolBtnAjoutFichier_2_clicked() { }
void MainWindow::OnSupprimerFichier() { }
void MainWindow::on_qPushBtnEnvoyer_clicked() { }
void MainWindow::Envoyer() { }
void MainWindow::on_progressBarEnvoi_valueChanged(int) { }
void MainWindow::OnUploadProgress(qlonglong, qlonglong) { }
void MainWindow::on_progressEnvoi_valueChanged(int) { }
void MainWindow::on_progressEnvoiChanged(qlonglong, qlonglong) { }
void MainWindow::fullUploadProgressBar(qlonglong, qlonglong, ulong) { }
