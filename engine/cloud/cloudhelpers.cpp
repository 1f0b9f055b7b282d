/*
 * Path, stamp, date and ordering helpers shared by the back-ends. The account-folder helpers add
 * or strip the store's leading account folder. The stamp helper reads the fixed-width date stamp
 * inside stored names. The two dir.case readers share one parser over the first line of a local
 * record file. The comparators feed the two sort functions at the end.
 */
#include "cloudhelpers.h"

#include "engine/common/engineconstants.h"
#include "engine/common/util.h"

#include <QFile>

#include <algorithm>

namespace {
const QString STAMP_FORMAT = QStringLiteral("yyyyMMddhhmmss");
// The number of characters STAMP_FORMAT matches, used to cut the stamp out of a longer name.
const int STAMP_LENGTH = 14;

/** Line 1 of a local UTF-8 text file without its line end; empty when unreadable. */
QString readFirstLine(const QString &file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = input.readLine();
    // Chops any run of trailing "\n" and "\r", so "\r\n", a lone "\n" and a lone "\r" endings all
    // go.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Example: a line "abc;C:/x" gives "C/x" when dropColon is set and "C:/x" when it is not; a later
// ":" would stay, because only the first is removed.
QString caseRecordText(const QString &recordFile, bool dropColon)
{
    QString line = readFirstLine(recordFile);
    const int separator = line.indexOf(QLatin1Char(';'));
    if (separator >= 0)
        line = line.mid(separator + 1);
    if (dropColon) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0)
            line.remove(colon, 1);
    }
    // readFirstLine already trimmed the ends; these calls also remove any carriage return left
    // inside the line.
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return line;
}
} // namespace

QString StripAccountFolder(const QString &path)
{
    if (path.startsWith(SLASH_ACCOUNT_DIR))
        return path.mid(SLASH_ACCOUNT_DIR.size());
    if (path.startsWith(ACCOUNT_DIR))
        return path.mid(ACCOUNT_DIR.size());
    return path;
}

QString AddAccountFolder(const QString &path)
{
    return Util::JoinPath(ACCOUNT_DIR_SLASH, path);
}

QString MaxString(const QStringList &texts)
{
    // Starting from an empty text works because any non-empty text compares greater; QString's
    // operator< compares UTF-16 code units, not locale order.
    QString greatest;
    for (const QString &text : texts)
        if (greatest < text)
            greatest = text;
    return greatest;
}

QDateTime VersionStampToDateTime(const QString &storedName)
{
    // left keeps the name's prefix and stamp, and right keeps only the stamp digits; a name
    // shorter than that yields a shorter text that fromString rejects as invalid.
    return QDateTime::fromString(storedName.left(VERSION_STAMP_LEN).right(STAMP_LENGTH),
                                 STAMP_FORMAT);
}

QDateTime DateTimeFromKit(const CkDateTimeW &dateTime)
{
    SYSTEMTIME time;
    // When the kit cannot convert, the result is an invalid QDateTime, which callers can test with
    // isValid.
    if (!dateTime.GetAsSystemTime(true, time))
        return QDateTime();
    return QDateTime(QDate(time.wYear, time.wMonth, time.wDay),
                     QTime(time.wHour, time.wMinute, time.wSecond), Qt::LocalTime);
}

SYSTEMTIME DateTimeToSystemTime(const QDateTime &dateTime)
{
    SYSTEMTIME time;
    const QDate date = dateTime.date();
    const QTime clock = dateTime.time();
    time.wYear = quint16(date.year());
    time.wMonth = quint16(date.month());
    time.wDay = quint16(date.day());
    time.wHour = quint16(clock.hour());
    time.wMinute = quint16(clock.minute());
    time.wSecond = quint16(clock.second());
    time.wMilliseconds = quint16(clock.msec());
    return time;
}

QString ReadDirCaseLocalPath(const QString &recordFile)
{
    return caseRecordText(recordFile, true);
}

QString ReadDirCaseText(const QString &recordFile)
{
    return caseRecordText(recordFile, false);
}

bool lessThanByLength(const QString &a, const QString &b)
{
    return a.size() < b.size();
}

bool greaterThanByLength(const QString &a, const QString &b)
{
    return a.size() > b.size();
}

bool lessThanByDate(const FileEntry &a, const FileEntry &b)
{
    return a.time < b.time;
}

bool lessThanByNameThenDate(const VersionRow &a, const VersionRow &b)
{
    if (a.name == b.name)
        return a.time < b.time;
    // Only exact name equality leads to the time tie-break; names the locale ranks as equal but
    // that differ compare as neither less.
    return QString::localeAwareCompare(a.name, b.name) < 0;
}

void SortVersionRows(QList<VersionRow> &rows)
{
    // std::sort is not stable, so rows with the same name and time may come out in any order.
    std::sort(rows.begin(), rows.end(), lessThanByNameThenDate);
}

void SortFileEntries(QList<FileEntry> &entries)
{
    // Stable: among equal times the one listed last stays last.
    std::stable_sort(entries.begin(), entries.end(), lessThanByDate);
}
