#pragma once

#include "engine/cloud/connection.h"
#include "engine/common/util.h"
#include "engine/tools/filetool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

/**
 * Writes a backup store the way a backup run leaves it, through a connected
 * back-end: each version packed by CompressFile and sent by UploadAndDelete
 * as "DATET" + stamp + "-" + name + ".zip"; a changed file as a librsync
 * delta (CreateSign of the base version's plain file, CreateDelta of the new
 * one) packed and stored as "DATET" + new stamp + "-" + name + "." + base
 * stamp + ".delta", beside the base's signature; each folder's "dir.case"
 * record ("/" + store folder + ";" + local folder).
 *
 * A stamp is the file's modification time ("yyyyMMddhhmmss", local time).
 * Store folders are the task folder joined with the file's folder below the
 * source root, so the source root's last element names the task folder.
 */
class StoreWriter
{
public:
    StoreWriter(Connection &backEnd, const QString &taskFolder, const QString &sourceRoot)
        : m_backEnd(backEnd)
        , m_taskFolder(taskFolder)
        , m_sourceRoot(sourceRoot)
    {
        // CompressFile packs into workPath.
        QDir().mkpath(backEnd.workPath);
    }

    static QString stampOf(const QString &file) { return FileTool::GetFileTime(file); }

    /** The store folder of a local folder below the source root. */
    QString storeFolderOf(const QString &localFolder) const
    {
        return Util::JoinPath(m_taskFolder, localFolder.mid(m_sourceRoot.size() + 1));
    }

    /** Stores the file's current bytes as a version archive; its stored path or "". */
    QString storeArchive(const QString &file, const QString &password = QString(), int level = 6)
    {
        const QFileInfo info(file);
        const QString stored
            = Util::JoinPath(storeFolderOf(info.absolutePath()),
                             QStringLiteral("DATET") + stampOf(file) + QLatin1Char('-')
                                 + info.fileName() + QStringLiteral(".zip"));
        return send(file, stored, password, level) ? stored : QString();
    }

    /**
     * Stores the file's current bytes as a delta against base, a plain copy
     * of the version stored with baseStamp; the base's signature goes beside
     * it. Its stored path or "".
     */
    QString storeDelta(const QString &file, const QString &base, const QString &baseStamp,
                       int level = 6)
    {
        const QFileInfo info(file);
        const QString folder = storeFolderOf(info.absolutePath());
        QTemporaryDir work;
        const QString signature = work.filePath(info.fileName() + QLatin1Char('.') + baseStamp
                                                + QStringLiteral(".sign"));
        const QString delta = work.filePath(info.fileName() + QLatin1Char('.') + baseStamp
                                            + QStringLiteral(".delta"));
        if (!m_backEnd.CreateSign(base, signature, false)
            || !m_backEnd.CreateDelta(signature, file, delta, false))
            return QString();
        if (!m_backEnd.UploadAndDelete(Util::JoinPath(folder, QFileInfo(signature).fileName()),
                                       signature, false, QString(), false, true, 0, nullptr))
            return QString();
        const QString stored = Util::JoinPath(
            folder,
            QStringLiteral("DATET") + stampOf(file) + QLatin1Char('-') + info.fileName()
                + QLatin1Char('.') + baseStamp + QStringLiteral(".delta"));
        return send(delta, stored, QString(), level) ? stored : QString();
    }

    /** Packs source and sends it to stored (any name). */
    bool send(const QString &source, const QString &stored, const QString &password, int level)
    {
        QString archive;
        if (!m_backEnd.CompressFile(archive, source, password, password.isEmpty() ? 0 : 256, level))
            return false;
        return m_backEnd.UploadAndDelete(stored, archive, false, QString(), false, true, 0,
                                         nullptr);
    }

    /** The record of a store folder. */
    bool writeRecord(const QString &storeFolder, const QString &localFolder)
    {
        return m_backEnd.WriteTextFile(Util::JoinPath(storeFolder, QStringLiteral("dir.case")),
                                       QLatin1Char('/') + storeFolder + QLatin1Char(';')
                                           + localFolder);
    }

    /** The records of the source root and every folder below it. */
    bool writeRecords()
    {
        bool ok = writeRecord(m_taskFolder, m_sourceRoot);
        QStringList folders{m_sourceRoot};
        while (!folders.isEmpty()) {
            const QString folder = folders.takeFirst();
            for (const QFileInfo &sub :
                 QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
                ok = writeRecord(storeFolderOf(sub.absoluteFilePath()), sub.absoluteFilePath())
                    && ok;
                folders << sub.absoluteFilePath();
            }
        }
        return ok;
    }

private:
    /** The back-end the store is written through; owned by the test. */
    Connection &m_backEnd;
    QString m_taskFolder;
    QString m_sourceRoot;
};
