/*
 * Keeps the last chosen folder as an absolute path, with commun() giving the shared instance;
 * dossier() falls back to the home folder when the path is empty or no longer a folder.
 */
#include "dossierdepart.h"

#include <QDir>
#include <QFileInfo>

QString DossierDepart::dossier() const
{
    if (!m_dernier.isEmpty() && QFileInfo(m_dernier).isDir())
        return m_dernier;
    return QDir::homePath();
}

void DossierDepart::retenirDossier(const QString &dossier)
{
    if (!dossier.isEmpty())
        m_dernier = QFileInfo(dossier).absoluteFilePath();
}

void DossierDepart::retenirFichier(const QString &fichier)
{
    if (!fichier.isEmpty())
        m_dernier = QFileInfo(fichier).absolutePath();
}

DossierDepart &DossierDepart::commun()
{
    static DossierDepart depart;
    return depart;
}
