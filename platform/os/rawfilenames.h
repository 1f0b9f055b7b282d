#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * The names of a folder as the file system holds them: bytes, which Qt's
 * file-name codec turns into text and back without loss only when they are
 * valid in it (UTF-8 here).
 */
class RawFileNames
{
public:
    /**
     * Every entry of folder but "." and "..", in the order the file system
     * gives them (hidden ones, links and special files included). Names that
     * do not survive the trip through the file-name codec (text that, encoded
     * again, names nothing) go to undecodable instead, each shown escaped:
     * the bytes that are not text as "\xHH". Empty when the folder cannot be
     * read.
     */
    static QStringList list(const QString &folder, QStringList &undecodable);
    /** The bytes as text: valid UTF-8 kept, every other byte as "\xHH". */
    static QString escaped(const QByteArray &name);

private:
    RawFileNames() = delete;
};
