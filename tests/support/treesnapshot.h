#pragma once

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace testfiles {

/**
 * Every file below root (hidden ones too, links as themselves, folders left
 * out): relative path -> sha1 and modification time. Paths starting with one
 * of skip are left out.
 */
inline QMap<QString, QString> snapshot(const QString &root, const QStringList &skip = {})
{
    QMap<QString, QString> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        bool skipped = false;
        for (const QString &prefix : skip)
            skipped = skipped || relative.startsWith(prefix);
        if (skipped || (it.fileInfo().isDir() && !it.fileInfo().isSymLink()))
            continue;
        QFile file(path);
        QByteArray hash = "link";
        if (!it.fileInfo().isSymLink() && file.open(QIODevice::ReadOnly)) {
            QCryptographicHash sha(QCryptographicHash::Sha1);
            sha.addData(&file);
            hash = sha.result().toHex();
        }
        files.insert(relative,
                     QString::fromLatin1(hash) + QLatin1Char(' ')
                         + it.fileInfo().lastModified().toString(Qt::ISODate));
    }
    return files;
}

} // namespace testfiles
