/*
 * Builds and takes apart stored object names by counting characters from each end, with layout
 * lengths from engineconstants.h. The anonymous helpers check the dated prefix and digits, which
 * the public cutters never do. The plain, delta and signature extractors feed the path builders
 * that RemoteMaps::AddStoredObject calls. AbandonedUploadNames combines them to pick out upload
 * temporaries that a stored archive or delta already covers.
 */
#include "storednames.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"

#include <QHash>
#include <QRegularExpression>

namespace {
/** "DATET" + 14 digits + "-": where the plain name of an archive or delta starts. */
const int PLAIN_NAME_START = VERSION_STAMP_LEN + 1;
// The 14 stamp digits, cut from the end of the 19-character dated prefix.
const int STAMP_LENGTH = 14;
/** "." + 14 digits + ".delta" ends a delta name. */
const int DELTA_TAIL_LENGTH = DELTA_STAMP_LEN + 1;
/** The shortest stored name that carries a plain name: prefix, stamp, "-", one
 *  character and ".zip". */
const int SHORTEST_STORED_NAME = PLAIN_NAME_START + 1 + ZIP_EXT_LEN;

// The delta and signature target paths are all built here.
QString archiveName(const QString &folder, const QString &stamp, const QString &plain)
{
    return folder + QLatin1Char('/') + VERSION_PREFIX + stamp + VERSION_SEP + plain + ZIP_EXT;
}

QString purposeWord(StagingPurpose purpose)
{
    return purpose == StagingPurpose::Copy ? QStringLiteral("copy") : QStringLiteral("move");
}

/** "DATET" + 14 digits + "-" + at least one character. */
bool isDatedName(const QString &name)
{
    // The length test comes first so the at() calls stay in range; 20 characters or fewer leave no
    // plain-name character.
    if (name.size() <= PLAIN_NAME_START || !name.startsWith(VERSION_PREFIX)
        || name.at(VERSION_STAMP_LEN) != VERSION_SEP.at(0))
        return false;
    // Only the positions between prefix and separator must be digits; startsWith already matched
    // the prefix.
    for (int i = VERSION_PREFIX_LEN; i < VERSION_STAMP_LEN; ++i)
        if (!name.at(i).isDigit())
            return false;
    return true;
}

bool isDeltaName(const QString &name)
{
    // More than 20 + 21 characters leaves at least one plain-name character between the prefix and
    // the ".<stamp>.delta" tail.
    return isDatedName(name) && name.endsWith(DELTA_EXT)
        && name.size() > PLAIN_NAME_START + DELTA_TAIL_LENGTH;
}
} // namespace

QString FirstChars(const QString &text, int n)
{
    // The extractors below rely on a negative n returning the whole text: LastChars(name,
    // name.size() - 20) on a 15-character name gets n = -5.
    if (n < 0 || n >= text.size())
        return text;
    return text.left(n);
}

QString LastChars(const QString &text, int n)
{
    if (n < 0 || n >= text.size())
        return text;
    return text.right(n);
}

QString ParentPath(const QString &path)
{
    // "/x/y" gives "/x"; "a" gives "a", where ParentByParts gives "".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

QString FileNamePart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ParentByParts(const QString &path)
{
    // split keeps empty parts: "/a/" becomes ["", "a", ""], and dropping the last gives "/a".
    QStringList parts = path.split(QLatin1Char('/'));
    parts.removeLast();
    return parts.join(QLatin1Char('/'));
}

QString LastPathPart(const QString &path)
{
    return path.split(QLatin1Char('/')).constLast();
}

QString TaskFolderOf(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    // The last ACCOUNT_DIR part wins. A path ending in that part, or in it plus "/", has no task
    // folder.
    const int account = parts.lastIndexOf(ACCOUNT_DIR);
    if (account < 0 || account + 1 >= parts.size() || parts.at(account + 1).isEmpty())
        return QString();
    return parts.mid(0, account + 2).join(QLatin1Char('/'));
}

QString LowerStoredPart(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    const int account = parts.lastIndexOf(ACCOUNT_DIR);
    if (account < 0)
        return path.toLower();
    // ACCOUNT_DIR itself and the parts before it keep their case.
    for (int i = account + 1; i < parts.size(); ++i)
        parts[i] = parts.at(i).toLower();
    return parts.join(QLatin1Char('/'));
}

QString OriginalName(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? path : path.left(slash);
    QString name = slash < 0 ? path : path.mid(slash + 1);
    // A name under 20 characters keeps its start. For a delta only ".delta" is cut, so "." + the
    // base stamp stays.
    if (name.size() >= PLAIN_NAME_START)
        name = name.mid(PLAIN_NAME_START);
    if (name.endsWith(ZIP_EXT))
        name.chop(ZIP_EXT_LEN);
    else if (name.endsWith(DELTA_EXT))
        name.chop(DELTA_EXT_LEN);
    return parent + QLatin1Char('/') + name;
}

QString StoredBaseName(const QString &name)
{
    // SHORTEST_STORED_NAME is 20 + 1 + 4 = 25, so the cut below keeps at least one character.
    if (name.size() < SHORTEST_STORED_NAME)
        return QString();
    return name.mid(PLAIN_NAME_START, name.size() - PLAIN_NAME_START - ZIP_EXT_LEN);
}

QString StoredNameTail(const QString &path)
{
    const QString name = FileNamePart(path);
    // A name of exactly 20 characters gives "".
    return name.size() <= PLAIN_NAME_START ? QString() : name.mid(PLAIN_NAME_START);
}

QString StoredZipPath(const QString &path, const QString &stamp)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QString result;
    // Each part but the last is kept with its "/"; a one-part path yields the bare stored name.
    for (int i = 0; i + 1 < parts.size(); ++i)
        result += parts.at(i) + QLatin1Char('/');
    return result + VERSION_PREFIX + stamp + VERSION_SEP + parts.constLast() + ZIP_EXT;
}

QString DeltaBaseName(const QString &delta)
{
    // qMax keeps names shorter than 21 from a negative count; "DATET<s1>-f.txt.<s2>.delta" gives
    // "DATET<s1>-f.txt.zip".
    return delta.left(qMax(0, delta.size() - DELTA_TAIL_LENGTH)) + ZIP_EXT;
}

void PathChain(const QString &path, QStringList &list, bool normalise, bool lowerAll,
               bool includeLast)
{
    if (path.isEmpty() || path == QLatin1String("/"))
        return;
    const QString source = normalise ? Util::LocalToRemotePath(path, lowerAll) : path;
    const QStringList parts = source.split(QLatin1Char('/'));
    // For "/a/b/c" the parts are ["", "a", "b", "c"]; without includeLast, count is 3, giving "/a"
    // and "/a/b".
    const int count = includeLast ? parts.size() : parts.size() - 1;
    QString accumulated;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            accumulated += QLatin1Char('/');
        accumulated += parts.at(i);
        if (accumulated.isEmpty() || accumulated == QLatin1String("/"))
            continue;
        // i counts parts, skipped ones included. Into an empty list, "/a" (i = 1) is appended,
        // then "/a/b" (i = 2, size 1). In a longer list, insert pushes the entry at i back.
        if (i <= list.size())
            list.insert(i, accumulated);
        else
            list.append(accumulated);
    }
}

QStringList PathChainList(const QString &path, bool normalise, bool lowerAll)
{
    QStringList list;
    PathChain(path, list, normalise, lowerAll, false);
    return list;
}

QStringList PathChainWithLeaf(const QString &path)
{
    QStringList list;
    PathChain(path, list, false, false, true);
    return list;
}

QString PlainStamp(const QString &name)
{
    return LastChars(FirstChars(name, VERSION_STAMP_LEN), STAMP_LENGTH);
}

QString PlainOrig(const QString &name)
{
    // "DATET<14 digits>-f.txt.zip" loses 20 characters in front and 4 behind, giving "f.txt".
    const QString tail = LastChars(name, name.size() - PLAIN_NAME_START);
    return FirstChars(tail, tail.size() - ZIP_EXT_LEN);
}

QString DeltaStamp1(const QString &name)
{
    return LastChars(FirstChars(name, VERSION_STAMP_LEN), STAMP_LENGTH);
}

QString DeltaStamp2(const QString &name)
{
    // The last 20 characters are "<14 digits>.delta".
    return FirstChars(LastChars(name, DELTA_STAMP_LEN), STAMP_LENGTH);
}

QString DeltaOrig(const QString &name)
{
    const QString tail = LastChars(name, name.size() - PLAIN_NAME_START);
    // The 21 characters dropped are "." + 14 digits + ".delta".
    return FirstChars(tail, tail.size() - DELTA_TAIL_LENGTH);
}

QString DeltaBasePath(const QString &folder, const QString &name)
{
    return archiveName(folder, DeltaStamp1(name), DeltaOrig(name));
}

QString DeltaTargetPath(const QString &folder, const QString &name)
{
    return archiveName(folder, DeltaStamp2(name), DeltaOrig(name));
}

QString SignedName(const QString &name)
{
    // The 20 characters dropped are "." + 14 digits + ".sign".
    return FirstChars(name, name.size() - PLAIN_NAME_START);
}

QString SignStamp(const QString &name)
{
    return FirstChars(LastChars(name, SIGN_STAMP_LEN), STAMP_LENGTH);
}

QString SignTargetPath(const QString &folder, const QString &name)
{
    return archiveName(folder, SignStamp(name), SignedName(name));
}

StoredKind ClassifyStoredEntry(const QString &type, const QString &name)
{
    // The type is tested before the name, so a folder is never ignored by its name.
    if (type == QLatin1String("directory"))
        return StoredKind::Folder;
    if (type != QLatin1String("regular") || name == CASE_PROBE_FILE)
        return StoredKind::Ignored;
    // ".delta" and ".sign" are tested before ".tmp". Any remaining name is a Version, with no
    // prefix check.
    if (name.endsWith(DELTA_EXT))
        return StoredKind::Delta;
    if (name.endsWith(SIGN_EXT))
        return StoredKind::Signature;
    // "tmp.tmp" and an upload's temporary name (the archive's + ".tmp"), left by a run cut
    // short: a stored object's name never ends so.
    if (name.endsWith(TMP_SUFFIX))
        return StoredKind::Ignored;
    return StoredKind::Version;
}

QString StagingNameTemplate(const QString &targetName, StagingPurpose purpose)
{
    // Target "f.zip" with Copy gives ".f.zip.copy-XXXXXX".
    return QLatin1Char('.') + targetName + QLatin1Char('.') + purposeWord(purpose)
        + QStringLiteral("-XXXXXX");
}

QString StagedTargetName(const QString &name)
{
    // QTemporaryFile puts letters (or, in other versions, digits) in place of the Xs.
    static const QRegularExpression staged(
        QStringLiteral("^\\.(.+)\\.(?:%1|%2)-[A-Za-z0-9]{6}$")
            .arg(purposeWord(StagingPurpose::Copy), purposeWord(StagingPurpose::Move)));
    // The anchored tail leaves dots inside the capture: ".f.zip.copy-Ab12Cd" gives "f.zip".
    const QRegularExpressionMatch match = staged.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool IsVersionArchiveName(const QString &name)
{
    return isDatedName(name) && name.endsWith(ZIP_EXT) && name.size() >= SHORTEST_STORED_NAME;
}

QStringList AbandonedUploadNames(const QStringList &folderNames)
{
    QStringList temporaries;
    for (const QString &name : folderNames)
        if (name.endsWith(TMP_SUFFIX) && IsVersionArchiveName(name.chopped(TMP_SUFFIX.size())))
            temporaries << name;
    // With no temporaries, the stamp map is never built.
    if (temporaries.isEmpty())
        return temporaries;

    // The newest stamp each file is stored at; a delta stores the version it stands for.
    QHash<QString, QString> newest;
    // The temporaries themselves end in ".tmp" and pass neither test.
    for (const QString &name : folderNames) {
        QString plain;
        QString stamp;
        if (IsVersionArchiveName(name)) {
            plain = PlainOrig(name);
            stamp = PlainStamp(name);
        } else if (isDeltaName(name)) {
            plain = DeltaOrig(name);
            stamp = DeltaStamp1(name);
        } else {
            continue;
        }
        // operator[] starts a new name at "", which any stamp beats. Stamps have fixed width and
        // are all digits, so the string order is numeric order.
        QString &stored = newest[plain];
        if (stamp > stored)
            stored = stamp;
    }
    QStringList abandoned;
    for (const QString &temporary : qAsConst(temporaries)) {
        const QString archive = temporary.chopped(TMP_SUFFIX.size());
        const auto stored = newest.constFind(PlainOrig(archive));
        // A temporary is named only when something is stored at its stamp or a newer one; a file
        // with nothing stored, or only older stamps, keeps its temporary.
        if (stored != newest.cend() && *stored >= PlainStamp(archive))
            abandoned << temporary;
    }
    return abandoned;
}
