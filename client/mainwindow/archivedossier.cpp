/*
 * Zips folders into numbered sub-folders of one private temporary folder. That folder is made on
 * the first creer and is removed with the object through QTemporaryDir. creer numbers each
 * sub-folder, restricts it to its owner and zips the folder into it. contient tells whether a path
 * lies in one of those sub-folders.
 */
#include "archivedossier.h"

#include "engine/cloud/connection.h"
#include "platform/kit/ckzipw.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

ArchiveDossier::ArchiveDossier() = default;

ArchiveDossier::~ArchiveDossier() = default;

QString ArchiveDossier::creer(const QString &dossier, QString *erreur)
{
    // The folder is made again whenever it is missing or invalid. If that fails, creer returns
    // before any number is used.
    if (!m_dossierPrive || !m_dossierPrive->isValid()) {
        m_dossierPrive = std::make_unique<QTemporaryDir>(
            QDir(QDir::tempPath()).filePath(QStringLiteral("parvox-archives-XXXXXX")));
        if (!m_dossierPrive->isValid()) {
            *erreur = m_dossierPrive->errorString();
            return QString();
        }
    }
    // One sub-folder per archive: two folders of the same name each keep their own.
    const QString sousDossier = QString::number(++m_numero);
    if (!QDir(m_dossierPrive->path()).mkdir(sousDossier)
        || !QFile::setPermissions(m_dossierPrive->filePath(sousDossier),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *erreur = QStringLiteral("Echec de créer %1").arg(m_dossierPrive->filePath(sousDossier));
        return QString();
    }
    const QString archive = QDir(m_dossierPrive->filePath(sousDossier))
                                .filePath(QDir(dossier).dirName() + QStringLiteral(".zip"));
    Connection connection;
    if (!connection.ZipFolder(archive, dossier, QString(), 0, 6)) {
        *erreur = connection.zip->get_LastErrorText();
        // The partial archive is removed before the error is returned, so no half-written zip
        // stays behind.
        QFile::remove(archive);
        return QString();
    }
    erreur->clear();
    return archive;
}

bool ArchiveDossier::contient(const QString &chemin) const
{
    // The archive's parent folder must start with the temporary path plus a slash. For example,
    // with the folder /t/a-x, the archive /t/a-x/1/d.zip matches, while /t/a-xy/1/d.zip and a file
    // directly in /t/a-x do not.
    return m_dossierPrive && m_dossierPrive->isValid()
        && QFileInfo(chemin).absolutePath().startsWith(m_dossierPrive->path() + QLatin1Char('/'));
}
