/*
 * Moves an existing local file aside before it is overwritten, then later drops or restores that
 * copy. ConfirmOverwrite renames the file to a hidden unique name in its own folder and records
 * the pair in overwriteAside. FinishOverwrite, called with the same path, deletes the copy when
 * restored is true and otherwise renames it back over path.
 */
#include "connection.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

bool Connection::ConfirmOverwrite(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return true;
    // Answers 2 and 4 are not asked again, so they hold for every later path; the switch reads
    // overwriteAnswer as sigConfirm left it.
    if (overwriteAnswer != 2 && overwriteAnswer != 4)
        emit sigConfirm(path, overwriteAnswer);
    switch (overwriteAnswer) {
    case 1:
    case 2: {
        // A rename in the same folder, so putting it back is atomic too.
        QTemporaryFile aside(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                             + QStringLiteral(".overwrite-XXXXXX"));
        aside.setAutoRemove(false);
        if (!aside.open()) {
            LogDebug(QStringLiteral("overwrite"), path + QLatin1Char(' ') + aside.errorString(),
                     QString());
            return false;
        }
        const QString asidePath = aside.fileName();
        aside.close();
        if (std::rename(QFile::encodeName(path).constData(),
                        QFile::encodeName(asidePath).constData())
            != 0) {
            QFile::remove(asidePath);
            LogDebug(QStringLiteral("overwrite"), path + QLatin1Char(' ') + tr("cannot be moved"),
                     QString());
            return false;
        }
        overwriteAside.insert(path, asidePath);
        return true;
    }
    case 3:
    case 4: return false;
    case 5:
        overwriteAnswer = 0;
        SetStop(true);
        return false;
    default: return true;
    }
}

bool Connection::FinishOverwrite(const QString &path, bool restored)
{
    const QString asidePath = overwriteAside.take(path);
    // No entry means nothing was set aside, which counts as success.
    if (asidePath.isEmpty())
        return true;
    if (restored)
        return QFile::remove(asidePath);
    return std::rename(QFile::encodeName(asidePath).constData(),
                       QFile::encodeName(path).constData())
        == 0;
}
