/*
 * Wraps the static QFileDialog choosers into the function set that the windows call. Each chooser
 * opens in the start folder and reports the choice back to it. One folder lambda serves both the
 * fixed-caption entry and the captioned entry.
 */
#include "selecteursfichiers.h"

#include "dossierdepart.h"

#include <QCoreApplication>
#include <QFileDialog>

SelecteursFichiers SelecteursFichiers::dialoguesFichiers(DossierDepart &depart)
{
    // The lambdas capture a pointer, so they refer to depart itself and do not copy it; depart
    // must therefore outlive them.
    DossierDepart *d = &depart;
    const auto choisirDossier = [d](QWidget *parent, const QString &titre) {
        const QString dossier = QFileDialog::getExistingDirectory(parent, titre, d->dossier(),
                                                                  QFileDialog::ShowDirsOnly);
        d->retenirDossier(dossier);
        return dossier;
    };

    SelecteursFichiers selecteurs;
    selecteurs.fichiers = [d](QWidget *parent) {
        const QStringList fichiers = QFileDialog::getOpenFileNames(
            parent, QCoreApplication::translate("MainWindow", "Ouvrir"), d->dossier(), QString());
        // value(0) gives an empty string when the user cancels. Only the first chosen file is
        // passed on to be remembered.
        d->retenirFichier(fichiers.value(0));
        return fichiers;
    };
    selecteurs.dossier = [choisirDossier](QWidget *parent) {
        return choisirDossier(parent,
                              QCoreApplication::translate("MainWindow", "Sélectionnez un dossier"));
    };
    selecteurs.fichier = [d](QWidget *parent, const QString &titre, const QString &filtre) {
        const QString fichier = QFileDialog::getOpenFileName(parent, titre, d->dossier(), filtre);
        d->retenirFichier(fichier);
        return fichier;
    };
    selecteurs.dossierTitre = choisirDossier;
    return selecteurs;
}

SelecteursFichiers SelecteursFichiers::dialoguesFichiers()
{
    return dialoguesFichiers(DossierDepart::commun());
}
