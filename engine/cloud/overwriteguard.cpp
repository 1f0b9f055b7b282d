/*
 * Decides for each local path whether a restore may write it, using overwriteAnswer held by the
 * Connection. Answers 1 and 2 set the file aside, 3 and 4 keep it, 5 stops the back-end, and any
 * other value lets the restore overwrite. Answers 2 and 4 are reused without asking again. Confirm
 * records each set-aside copy in overwriteAside. Finish, called once that file's restore ended,
 * deletes the copy after success or renames it back after failure.
 */
#include "overwriteguard.h"

#include "connection.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

OverwriteGuard::OverwriteGuard(Connection &connection)
    : m_connection(connection)
{
}

bool OverwriteGuard::Confirm(const QString &path)
{
    const QFileInfo info(path);
    // A path that is not an existing regular file has nothing to protect, so the restore may go
    // ahead.
    if (!info.isFile())
        return true;
    // The switch reads overwriteAnswer after the signal, so whatever the receivers leave there
    // decides.
    if (m_connection.overwriteAnswer != 2 && m_connection.overwriteAnswer != 4)
        emit m_connection.sigConfirm(path, m_connection.overwriteAnswer);
    switch (m_connection.overwriteAnswer) {
    case 1:
    case 2: {
        // A rename in the same folder, so putting it back is atomic too.
        QTemporaryFile aside(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                             + QStringLiteral(".overwrite-XXXXXX"));
        // The reserved file must outlive the QTemporaryFile object, because its name becomes the
        // set-aside copy.
        aside.setAutoRemove(false);
        if (!aside.open()) {
            m_connection.LogDebug(QStringLiteral("overwrite"),
                                  path + QLatin1Char(' ') + aside.errorString(), QString());
            return false;
        }
        const QString asidePath = aside.fileName();
        aside.close();
        // Moves the original onto the reserved name; a non-zero result is a failed rename.
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(asidePath).constData())
            != 0) {
            // On failure the empty placeholder is removed and the original stays in place.
            QFile::remove(asidePath);
            m_connection.LogDebug(QStringLiteral("overwrite"),
                                  path + QLatin1Char(' ') + Connection::tr("cannot be moved"),
                                  QString());
            return false;
        }
        m_connection.overwriteAside.insert(path, asidePath);
        return true;
    }
    case 3:
    // Kept paths are listed on the back-end and refused, so the restore leaves them untouched.
    case 4: m_connection.m_keptFiles << path; return false;
    case 5:
        // Answer 5 is reset to 0 before stopping, so the next restore asks again.
        m_connection.overwriteAnswer = 0;
        m_connection.SetStop(true);
        return false;
    default: return true;
    }
}

bool OverwriteGuard::Finish(const QString &path, bool restored)
{
    const QString asidePath = m_connection.overwriteAside.take(path);
    // A path with no set-aside copy, such as one not replaced through Confirm, needs nothing and
    // counts as done.
    if (asidePath.isEmpty())
        return true;
    // After a successful restore the copy is deleted; otherwise it is renamed back over the path.
    if (restored)
        return QFile::remove(asidePath);
    return std::rename(QFile::encodeName(asidePath).constData(),
                       QFile::encodeName(path).constData())
        == 0;
}
