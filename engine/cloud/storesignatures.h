#pragma once

#include <QMultiMap>
#include <QString>

#include <functional>

class Connection;

/**
 * The librsync work of a back-end and its local signature cache: the timed
 * wrappers around FileTool's signature, delta and merge (a "task" row past 18
 * minutes, a connection check after long work), the cache lookups and the
 * choice of a file's newest remote signature.
 *
 * The cache folder of a file is configpath + "/sign/" + task + the file's
 * folder in remote form, lower-cased as the store's folders are (the upload
 * writes there and the version choice looks there); its signatures are named as in the store, plain
 * name
 * + "." + 14-digit stamp + ".sign". The back-end makes one for each call.
 */
class StoreSignatures
{
public:
    explicit StoreSignatures(Connection &connection);

    bool CreateSign(const QString &file, const QString &signature, bool checkAlways);
    /**
     * madeAhead, when given, is asked first: true when it put the delta,
     * made elsewhere, at delta. The row and the check are the same either way.
     */
    bool CreateDelta(const QString &signature, const QString &file, const QString &delta,
                     bool checkAlways, const std::function<bool()> &madeAhead = {});
    bool MergeDelta(const QString &basis, const QString &delta, const QString &output, bool unused,
                    bool removeBasis, bool removeDelta, bool check);

    /** The cache folder of a file for a task. */
    static QString LocalSignFolder(const QString &file, const QString &task);
    /** Name of the first signature of plainName in folder (file-system order), or "". */
    QString FindLocalSign(const QString &folder, const QString &plainName);
    /** The path of a local signature of the file for the task, as FindLocalSign names it; "". */
    QString LocalSignPath(const QString &file, const QString &task);
    bool HasLocalSign(const QString &file, const QString &task);
    /** Keeps only the signature of plainName with the greatest stamp. False for a missing folder.
     */
    bool PruneLocalSigns(const QString &folder, const QString &plainName);
    /** The remote signature of the plain path with the greatest stamp; the first met wins ties. */
    static QString NewestRemoteSign(const QMultiMap<QString, QString> &signFiles,
                                    const QString &plainPath);

private:
    /** Runs work, writes the "task" row when it took long, checks the link when asked. */
    template<class Work>
    bool timed(Work work, const QString &action, const QString &finish, const QString &after,
               bool checkAlways, bool checkWhenLong);
    /** False (with a "sign-args" row) for a plain name that holds a folder. */
    bool plainNameAccepted(const QString &folder, const QString &plainName);
    /** Absolute paths of the regular files of folder that are signatures of plainName. */
    static QStringList matchingFiles(const QString &folder, const QString &plainName,
                                     bool firstOnly);

    Connection &m_connection;
};
