/*
 * Send-list hooks for a window without a send list.
 */
#include "daowindow.h"

#include "myfichier.h"

bool DaoWindow::ajouterFichierEnvoi(MyFichier *fichier, bool)
{
    // The window takes the file over, so it is freed here and reported as refused.
    delete fichier;
    return false;
}

void DaoWindow::ajouterDossierEnvoi(QString, QString) { }
