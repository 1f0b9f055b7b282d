#pragma once

#include <QList>
#include <QString>

class MyFichier;

/**
 * What an upload run did with its files: which were announced to the service
 * (with the id it gave them) and, for each one that was not, why.
 */
struct UploadResult
{
    enum class Reason {
        Connection,   ///< the SFTP front-end could not be reached or refused the login
        LocalFile,    ///< the file is missing, unreadable, or its name is unusable
        Encryption,   ///< the encryption program failed: the clear file is not sent
        Transfer,     ///< the put failed
        Announcement, ///< the service gave no file id
        Stopped,      ///< the user stopped the upload first
    };

    struct Announced
    {
        MyFichier *fichier = nullptr; // the window's record; not owned
        int id = 0;
    };

    struct Failure
    {
        QString nom; ///< the file's display name
        Reason reason = Reason::Transfer;
        QString detail; ///< why, for the log and the user; never a secret
    };

    /** True when every file was announced (an empty list too). */
    bool complete() const { return failures.isEmpty(); }

    QList<Announced> announced;
    QList<Failure> failures;
};
