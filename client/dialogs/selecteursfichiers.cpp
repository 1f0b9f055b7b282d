#include "selecteursfichiers.h"

#include <QCoreApplication>
#include <QFileDialog>

SelecteursFichiers SelecteursFichiers::dialoguesFichiers()
{
    SelecteursFichiers selecteurs;
    selecteurs.fichiers = [](QWidget *parent) {
        return QFileDialog::getOpenFileNames(
            parent, QCoreApplication::translate("MainWindow", "Ouvrir"), QString(), QString());
    };
    selecteurs.dossier = [](QWidget *parent) {
        return QFileDialog::getExistingDirectory(
            parent, QCoreApplication::translate("MainWindow", "Sélectionnez un dossier"), QString(),
            QFileDialog::ShowDirsOnly);
    };
    selecteurs.fichier
        = [](QWidget *parent, const QString &titre, const QString &dossier, const QString &filtre) {
              return QFileDialog::getOpenFileName(parent, titre, dossier, filtre);
          };
    selecteurs.dossierTitre = [](QWidget *parent, const QString &titre) {
        return QFileDialog::getExistingDirectory(parent, titre, QString(),
                                                 QFileDialog::ShowDirsOnly);
    };
    return selecteurs;
}
