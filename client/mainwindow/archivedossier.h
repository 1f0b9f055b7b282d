#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

/**
 * The archives of folders added to a sending: "<folder name>.zip" in a
 * private temporary folder (0700) of their own, never beside the user's
 * folder. Every archive left goes with this object.
 */
class ArchiveDossier
{
public:
    ArchiveDossier();
    ~ArchiveDossier();

    /**
     * Zips the whole content of `dossier`; returns the archive's path, or an
     * empty text with `erreur` saying why.
     */
    QString creer(const QString &dossier, QString *erreur);
    /** Whether `chemin` is one of these archives. */
    bool contient(const QString &chemin) const;

private:
    std::unique_ptr<QTemporaryDir> m_dossierPrive;
    int m_numero = 0;
};
