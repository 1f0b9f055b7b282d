#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

/**
 * Files of the engine that hold secrets or task history: written whole
 * through a temporary file that replaces the old one only once complete,
 * readable and writable by the owner only (0600), also when an older file
 * had a wider mode.
 */
class PrivateFile
{
public:
    /**
     * Writes bytes to path. beforeCommit runs once the new content is safely
     * in the temporary file, just before it replaces the old one. False, the
     * old file untouched, when the folder is missing or unwritable, the path
     * is a folder or the disk is full.
     */
    static bool Save(const QString &path, const QByteArray &bytes,
                     const std::function<void()> &beforeCommit = {});

private:
    PrivateFile() = delete;
};
