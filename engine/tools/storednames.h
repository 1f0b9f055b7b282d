#pragma once

#include <QString>
#include <QStringList>

// Names of the objects kept in the backup store and the path helpers that
// build and take them apart. "/" is the only separator; suffix tests are
// case-sensitive; every cut counts characters and checks neither the
// "DATET" prefix nor the digits.
//
//   version archive  DATET<stamp>-<name>.zip
//   delta            DATET<stamp of the version it stands for>-<name>.<stamp of its base>.delta
//   signature        <name>.<stamp>.sign
//
// A delta's first stamp is the version the delta rebuilds; its second stamp is
// the base archive (the one its signature was taken from) the delta is applied
// to. DeltaBase* below name that rebuilt version, DeltaTarget* the base archive.

/** The first n characters; the whole text for n < 0 or n >= length; "" for n = 0. */
QString FirstChars(const QString &text, int n);
/** The last n characters, with the same rules. */
QString LastChars(const QString &text, int n);

/** Text left of the last "/"; the whole path when it holds none. */
QString ParentPath(const QString &path);
/** Text right of the last "/"; the whole path when it holds none. */
QString FileNamePart(const QString &path);
/** All "/" parts but the last joined again (empty parts kept); "" for one part. */
QString ParentByParts(const QString &path);
/** The last "/" part (empty when the path ends with "/"). */
QString LastPathPart(const QString &path);
/**
 * The task folder a stored path lies in: the path up to the part that follows
 * its last "votrecompte" part ("/s/votrecompte/docs/a/f" gives
 * "/s/votrecompte/docs"); "" when no part follows one.
 */
QString TaskFolderOf(const QString &path);
/**
 * The path with its parts after its last "votrecompte" part lower-cased, as
 * stored names are; the parts before it (a local store's own folder) kept.
 * The whole path lower-cased when it has no such part.
 */
QString LowerStoredPart(const QString &path);
/** The path with its stored name replaced by the plain name; a delta keeps "." + its base
 *  stamp. */
QString OriginalName(const QString &path);
/** Characters 20 to length - 4 of a stored name; "" under 25 characters. Also the short
 *  name that progress signals show for a stored path. */
QString StoredBaseName(const QString &name);
/** FileNamePart(path) without its first 20 characters; "" when it has 20 or fewer. */
QString StoredNameTail(const QString &path);
/** The archive path of the file at path stored with stamp: parents kept, name replaced. */
QString StoredZipPath(const QString &path, const QString &stamp);
/** A delta's name or path without its last 21 characters, + ".zip": the version the delta
 *  stands for. */
QString DeltaBaseName(const QString &delta);

/**
 * Inserts the successive parent paths of path into list: the accumulated
 * path after part i goes to position i (appended when the list is shorter),
 * unless it is "" or "/". The last part is taken only with includeLast.
 * Nothing for "" or "/". normalise first turns a local path into its
 * remote form (lowerAll: all lower case).
 */
void PathChain(const QString &path, QStringList &list, bool normalise, bool lowerAll,
               bool includeLast);
/** PathChain into a new list, without the last part. */
QStringList PathChainList(const QString &path, bool normalise, bool lowerAll);
/** PathChain into a new list, not normalised, with the last part. */
QStringList PathChainWithLeaf(const QString &path);

// --- Derived values of one listing entry N in folder P ------------------------

/** Plain archive: the stamp, last(14) of first(19). */
QString PlainStamp(const QString &name);
/** Plain archive: the plain name, after 20 characters and before the last 4. */
QString PlainOrig(const QString &name);
/** Delta: the stamp of the version it stands for, last(14) of first(19). */
QString DeltaStamp1(const QString &name);
/** Delta: the stamp of its base archive, first(14) of last(20). */
QString DeltaStamp2(const QString &name);
/** Delta: the plain name, after 20 characters and before the last 21. */
QString DeltaOrig(const QString &name);
/** Delta: P + "/DATET" + Stamp1 + "-" + DOrig + ".zip", the version it stands for. */
QString DeltaBasePath(const QString &folder, const QString &name);
/** Delta: P + "/DATET" + Stamp2 + "-" + DOrig + ".zip", the base archive it needs. */
QString DeltaTargetPath(const QString &folder, const QString &name);
/** Signature: the signed plain name, first(L - 20). */
QString SignedName(const QString &name);
/** Signature: its stamp, first(14) of last(19). */
QString SignStamp(const QString &name);
/** Signature: P + "/DATET" + SignStamp + "-" + Signed + ".zip", the archive it signs. */
QString SignTargetPath(const QString &folder, const QString &name);

/** What a store entry stands for. */
enum class StoredKind {
    Folder,
    Ignored,
    Delta,
    Signature,
    Version,
};

/**
 * The classification every walk of the store uses: "directory" is a folder;
 * only "regular" files count, except "dir.case"; then ".delta", ".sign",
 * temporary names ending ".tmp" ("tmp.tmp", an upload cut short: ignored)
 * and every other name a version archive.
 */
StoredKind ClassifyStoredEntry(const QString &type, const QString &name);

// --- Temporary names a run cut short may leave in a store folder -------------------------

/** Why a local copy stages a file beside its target. */
enum class StagingPurpose {
    Copy,
    Move,
};

/**
 * The QTemporaryFile template a local copy or move stages under beside its
 * target: "." + the target's name + ".copy-XXXXXX" or ".move-XXXXXX".
 */
QString StagingNameTemplate(const QString &targetName, StagingPurpose purpose);
/** The target name a staging name stands for (the template with its six letters or digits);
 *  "" for any other name. */
QString StagedTargetName(const QString &name);
/** "DATET" + 14 digits + "-" + a plain name + ".zip": the name of a version archive. */
bool IsVersionArchiveName(const QString &name);
/**
 * Of the names of one store folder's files, the upload temporaries (a version
 * archive's name + ".tmp") whose file the folder already stores at the same
 * stamp or a newer one, as an archive or a delta: no later upload takes them
 * up again. A temporary of a version not stored yet may be, and is not named.
 */
QStringList AbandonedUploadNames(const QStringList &folderNames);
