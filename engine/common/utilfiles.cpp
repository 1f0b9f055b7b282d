// Folder listings and copies, and small text files read and written with a
// chosen codec.

#include "util.h"

#include "engineconstants.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

namespace {

// Files, folders, hidden and special entries, links dangling or not; no "." or "..".
constexpr QDir::Filters EveryEntry
    = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// QDirIterator with EveryEntry already leaves these names out, but the plain AllEntries filter
// used in ListEntries does not, so listings test them here too.
bool isDotName(const QString &name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// The text and one end of line without a byte-order mark; a null codec is the locale's.
QByteArray encodedLine(const QString &text, QTextCodec *codec)
{
    if (!codec)
        codec = QTextCodec::codecForLocale();
    // IgnoreHeader stops the encoder from writing a byte-order mark, so each write puts only the
    // text's own bytes into the file.
    QTextEncoder encoder(codec, QTextCodec::IgnoreHeader);
    // TEXT_LF is added once per call, so every writer below ends the text with one line end, and
    // AppendTextFile adds one line each time.
    return encoder.fromUnicode(text + TEXT_LF);
}

QTextCodec *namedCodec(const char *name)
{
    // An unknown name yields a null codec, which encodedLine then replaces with the locale's
    // codec.
    return QTextCodec::codecForName(name);
}

} // namespace

// Files are opened without QIODevice::Text: on Linux it changes no line end,
// and on reading it would drop 0x0D bytes inside UTF-16 characters.

bool Util::m_writeFile(const QString &file, const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile output(file);
    if (!output.open(mode))
        return false;
    // Success needs every byte written and a successful flush; the mode alone decides whether the
    // file is truncated or appended to.
    const bool written = output.write(bytes) == bytes.size() && output.flush();
    output.close();
    // Errors raised while closing are still caught through error() after close().
    return written && output.error() == QFileDevice::NoError;
}

QString Util::ReadLine(const QString &file, int n)
{
    QFile input(file);
    // n is one-based; n below 1, an unreadable file and a line past the end all return an empty
    // string, the same as an empty line.
    if (n < 1 || !input.open(QIODevice::ReadOnly))
        return QString();
    for (int i = 1; !input.atEnd(); ++i) {
        QByteArray line = input.readLine();
        if (i < n)
            continue;
        // "\n" is removed first and then "\r", so both LF and CRLF endings go: "abc\r\n" gives
        // "abc"; the bytes are always decoded as UTF-8.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    }
    return QString();
}

QStringList Util::ReadLines(const QString &file, const QString &)
{
    QStringList lines;
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return lines;
    // The stream uses its default codec, and readLine drops line ends; "a\nb\n" yields two lines
    // with no empty third one.
    QTextStream stream(&input);
    while (!stream.atEnd())
        lines << stream.readLine();
    return lines;
}

QString Util::ReadLastLine(const QString &file, const QString &codec, bool remove)
{
    QFile input(file);
    if (!input.exists() || !input.open(QIODevice::ReadOnly))
        return QString();
    QTextStream stream(&input);
    // "ANSI" and any name the codec lookup does not know both leave the stream's default codec in
    // place.
    if (codec != QLatin1String("ANSI")) {
        if (QTextCodec *named = QTextCodec::codecForName(codec.toLatin1()))
            stream.setCodec(named);
    }
    QString last;
    // Every line is read and only the last is kept; an empty file gives an empty string.
    while (!stream.atEnd())
        last = stream.readLine();
    // The file is closed before it is removed; with remove set, it is deleted even when it was
    // empty.
    input.close();
    if (remove)
        input.remove();
    return last;
}

bool Util::WriteTextFile(const QString &file, const QString &text)
{
    return m_writeFile(file, encodedLine(text, namedCodec("UTF-8")),
                       QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Util::ReplaceTextFile(const QString &file, const QString &text)
{
    // QSaveFile writes beside the file, syncs it and renames it over the file on commit.
    QSaveFile output(file);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encodedLine(text, namedCodec("UTF-8"));
    // cancelWriting discards the file written beside the target, so a failed write leaves the
    // earlier contents untouched.
    if (output.write(bytes) != bytes.size()) {
        output.cancelWriting();
        return false;
    }
    return output.commit();
}

bool Util::AppendTextFile(const QString &file, const QString &text)
{
    return m_writeFile(file, encodedLine(text, namedCodec("UTF-8")),
                       QIODevice::WriteOnly | QIODevice::Append);
}

bool Util::WriteSystemTextFile(const QString &file, const QString &text)
{
    return m_writeFile(file, encodedLine(text, nullptr),
                       QIODevice::WriteOnly | QIODevice::Truncate);
}

bool Util::WriteUtf16TextFile(const QString &file, const QString &text)
{
    return m_writeFile(file, encodedLine(text, namedCodec("UTF-16")),
                       QIODevice::WriteOnly | QIODevice::Truncate);
}

// Only direct children are counted, hidden and system entries included; isDir and isFile follow
// links, so a link to a folder counts as a folder, and special files count as neither.
int Util::CountEntries(const QString &folder, bool folders)
{
    if (!QFileInfo(folder).isDir())
        return 0;
    int count = 0;
    for (QDirIterator it(folder, EveryEntry); it.hasNext();) {
        it.next();
        const QFileInfo info = it.fileInfo();
        count += (folders ? info.isDir() : info.isFile()) ? 1 : 0;
    }
    return count;
}

// One level only; folders are listed with full paths whatever fullPath says, and the suffix is a
// case-sensitive ending with no dot added, so "txt" matches both "a.txt" and "atxt".
QStringList Util::ListDir(const QString &folder, const QString &suffix, bool fullPath,
                          bool foldersOnly)
{
    QStringList list;
    if (!QFileInfo(folder).isDir())
        return list;
    for (QDirIterator it(folder, EveryEntry); it.hasNext();) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (isDotName(info.fileName()))
            continue;
        if (info.isDir()) {
            if (foldersOnly)
                list << path;
        } else if (info.isFile() && !foldersOnly
                   && (suffix.isEmpty() || info.fileName().endsWith(suffix))) {
            list << (fullPath ? path : info.fileName());
        }
    }
    return list;
}

QStringList Util::ListFiles(const QString &folder, const QString &suffix)
{
    return ListDir(folder, suffix, true, false);
}

QStringList Util::ListSubDirs(const QString &folder)
{
    // Full paths of direct subfolders, hidden ones included.
    QStringList list = ListDir(folder, QString(), true, true);
    list.removeDuplicates();
    list.removeAll(folder);
    return list;
}

// files true keeps every entry that is not a folder, special entries included; false keeps every
// entry that is not a regular file; hidden entries are left out because QDir::Hidden is not set.
QStringList Util::ListEntries(const QString &folder, bool fullPath, bool files)
{
    QStringList list;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return list;
    // A relative folder would gain a leading "/" in the local form.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    for (QDirIterator it(absolute, QDir::AllEntries); it.hasNext();) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (isDotName(info.fileName()) || (files ? info.isDir() : info.isFile()))
            continue;
        list << (fullPath ? RemoteToLocalPath(path) : info.fileName());
    }
    return list;
}

QStringList Util::ListMatching(const QString &folder, const QString &pattern, bool filesAndHidden)
{
    QStringList list;
    if (!QFileInfo(folder).isDir())
        return list;
    // filesAndHidden true gives regular files, hidden ones included, and no folders; false gives
    // every visible entry; names are sorted ignoring case.
    const QDir::Filters filters = filesAndHidden ? QDir::Files | QDir::Hidden : QDir::AllEntries;
    const QStringList names
        = QDir(folder).entryList(QStringList{pattern}, filters, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        if (!isDotName(name))
            list << folder + QLatin1Char('/') + name;
    return list;
}

// The caller's folder is lowercased in place; "/home/a/b" splits into "", "home", "a", "b" and is
// compared as "", "/home" and "/home/a", so "/HOME" matches while the full path itself and a
// folder ending in "/" never do.
bool Util::IsAncestorPath(QString &folder, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return false;
    folder = folder.toLower();
    for (int k = 1; k < parts.size(); ++k) {
        if (parts.mid(0, k).join(QLatin1Char('/')).toLower() == folder)
            return true;
    }
    return false;
}

// Subfolders are copied recursively before the files; hidden entries are left out, copy failures
// are ignored, and QFile::copy keeps a destination file that already exists.
void Util::CopyFolder(const QString &source, const QString &destination)
{
    const QDir from(source);
    const QString separator = QDir::separator();
    for (const QFileInfo &info : from.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A link to a folder may lead back up the tree.
        if (info.isSymLink())
            continue;
        const QString target = destination + separator + info.fileName();
        // mkpath creates missing parents; a folder that cannot be created skips its whole subtree.
        if (QDir().mkpath(target))
            CopyFolder(source + separator + info.fileName(), target);
    }
    // Without QDir::System fifos, sockets, devices and dangling links stay out:
    // copying a fifo would wait for a writer.
    for (const QFileInfo &info : from.entryInfoList(QDir::Files)) {
        if (!info.isFile())
            continue;
        QFile::copy(source + separator + info.fileName(),
                    destination + separator + info.fileName());
    }
}

QString Util::QuoteIfSpaced(const QString &text)
{
    // Only a space triggers quoting: "a b" becomes "\"a b\"", while a tab leaves the text
    // unquoted.
    if (!text.contains(QLatin1Char(' ')))
        return text;
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool Util::GrantEveryoneAccess(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}
