#pragma once

#include <QString>

/**
 * Where the file choosers open: the folder of the last choice made through
 * them, else the user's home folder. Never the program's working folder, which
 * is wherever the program happened to be started from. A remembered folder
 * that is gone gives the home folder again.
 */
class DossierDepart
{
public:
    /** The folder the next chooser opens in. */
    QString dossier() const;

    /** A folder was chosen: the next chooser opens in it. Empty (a cancel) changes nothing. */
    void retenirDossier(const QString &dossier);
    /** A file was chosen: the next chooser opens in its folder. Empty changes nothing. */
    void retenirFichier(const QString &fichier);

    /** The one start folder the choosers of this run share. */
    static DossierDepart &commun();

private:
    QString m_dernier;
};
