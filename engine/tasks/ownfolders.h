#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/**
 * The folders the engine writes itself (the store in a destination folder,
 * its data folder, its work folder), as a walk of a task's source folders
 * would meet them. A backup leaves them out: otherwise every run saves the
 * archives, databases and temporary files of the runs before it.
 *
 * Folders compare by their canonical paths, so a source named through "..",
 * a trailing "/" or a linked parent still matches. Only a folder strictly
 * below a source folder is left out: one that is a source itself, lies above
 * one, does not exist or lies below another own folder is not.
 */
class OwnFolders
{
public:
    explicit OwnFolders(const QStringList &folders);

    /**
     * One entry per own folder below sourceFolders, in the order the folders
     * were given: its paths as the walks of the sources holding it build
     * them (the source's text, then the rest of the path), without repeats.
     */
    QList<QStringList> BelowSources(const QStringList &sourceFolders) const;

private:
    /** The canonical paths of the existing own folders, none below another. */
    QStringList m_canonical;
};
