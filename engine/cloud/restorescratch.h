#pragma once

#include <QString>
#include <QTemporaryDir>

/**
 * The folder one restored entry is fetched, unpacked and rebuilt in: hidden,
 * unique and private (0700), inside the entry's destination folder so that
 * the finished file reaches its place by a rename. Only the expected plain
 * file leaves it (Place); the folder and whatever else it holds go with the
 * object, on every path.
 *
 * Also the checks that keep a restore inside the place it was asked to
 * write to.
 */
class RestoreScratch
{
public:
    explicit RestoreScratch(const QString &destinationFolder);
    ~RestoreScratch();
    RestoreScratch(const RestoreScratch &) = delete;
    RestoreScratch &operator=(const RestoreScratch &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    /** Renames the scratch file name onto target, replacing what is there. False when the
     *  file is missing or is not a plain file. */
    bool Place(const QString &name, const QString &target) const;

    /**
     * A file name that stays in its folder: not empty, ".", "..", nor holding "/". A backslash
     * is a character of the name, never a separator.
     */
    static bool IsSafePlainName(const QString &name);
    /** A recorded folder path without empty (other than leading), "." or ".." parts. */
    static bool IsSafeRecordedPath(const QString &path);
    /**
     * Makes folder (and its missing parents). With a limit, the folder must
     * lie below it once made: the deepest existing part of the path is
     * resolved first, so a link leading out of the limit is never walked
     * through to make folders elsewhere. False when refused or not made.
     */
    static bool MakeFolderBelow(const QString &folder, const QString &limit);

private:
    QTemporaryDir m_dir;
};
