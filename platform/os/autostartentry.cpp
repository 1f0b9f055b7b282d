/*
 * Reads, writes and removes one autostart desktop entry in the user's config folder. Reading goes
 * through entryValue, which finds a key in the [Desktop Entry] group and undoes the value escapes;
 * execProgram then takes the Exec value's first argument and unquotes it, so pointsAt can compare
 * it with a program path. Writing builds a fresh four-line entry and commits it through QSaveFile,
 * so readers see either the old file or the new one. Quoting and unquoting mirror each other: a
 * program written by write() comes back unchanged from execProgram(execLine()).
 */
#include "autostartentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

// Desktop entry values undo "\\", "\s", "\n", "\t" and "\r" before anything else.
QString unescapeValue(const QString &value)
{
    QString text;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end of the value is kept as it stands.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': text += QLatin1Char(' '); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'r': text += QLatin1Char('\r'); break;
        // Any other escaped character stands for itself, so "\\" gives one backslash.
        default: text += next; break;
        }
    }
    return text;
}

// These are the only characters a double-quoted Exec argument escapes with a backslash;
// execProgram unescapes only these.
bool isQuotedSpecial(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
        || c == QLatin1Char('\\');
}

// Reads "key=value" lines of the [Desktop Entry] group.
QString entryValue(const QString &fileName, const QString &key, bool *found = nullptr)
{
    if (found)
        *found = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Keys count only under [Desktop Entry]; the same key in any other group is skipped.
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // The first matching line wins; later duplicates are ignored, and a line without a key
        // before "=" never matches.
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key) {
            if (found)
                *found = true;
            return unescapeValue(line.mid(equals + 1).trimmed());
        }
    }
    // An unreadable file or a missing key gives an empty string with *found left false.
    return QString();
}

} // namespace

AutostartEntry::AutostartEntry(const QString &baseName)
    : m_fileName(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                 + QStringLiteral("/autostart/") + baseName + QStringLiteral(".desktop"))
{
}

// For example, /opt/a$b becomes "/opt/a\$b" and then "/opt/a\\$b" in the file.
QString AutostartEntry::quotedExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (isQuotedSpecial(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // Exec field codes start with "%", so a literal one is doubled; execProgram turns "%%" back
    // into "%".
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The file's own escape comes on top of the quoting.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

QString AutostartEntry::execProgram(const QString &execValue)
{
    // `execValue` has had the file escapes undone already.
    QString program;
    int i = 0;
    // Leading whitespace is skipped before deciding whether the program is quoted.
    while (i < execValue.size() && execValue.at(i).isSpace())
        ++i;
    if (i < execValue.size() && execValue.at(i) == QLatin1Char('"')) {
        for (++i; i < execValue.size(); ++i) {
            QChar c = execValue.at(i);
            if (c == QLatin1Char('"'))
                return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
            // A backslash before any other character is kept literally.
            if (c == QLatin1Char('\\') && i + 1 < execValue.size()
                && isQuotedSpecial(execValue.at(i + 1)))
                c = execValue.at(++i);
            program += c;
        }
        return QString(); // unterminated quote
    }
    // Without quotes the program runs up to the first whitespace, with no backslash processing.
    for (; i < execValue.size() && !execValue.at(i).isSpace(); ++i)
        program += execValue.at(i);
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool AutostartEntry::pointsAt(const QString &program) const
{
    bool hasExec = false;
    const QString exec = entryValue(m_fileName, QStringLiteral("Exec"), &hasExec);
    if (!hasExec)
        return false;
    // Hidden must read exactly "true"; a hidden entry does not count even if its Exec matches.
    if (entryValue(m_fileName, QStringLiteral("Hidden")).compare(QLatin1String("true")) == 0)
        return false;
    // An empty program never matches, even when execProgram returns empty for an unterminated
    // quote.
    return !program.isEmpty() && execProgram(exec) == program;
}

bool AutostartEntry::write(const QString &displayName, const QString &program) const
{
    // quotedExecArgument has applied the file escapes already.
    return m_writeEntry(displayName, quotedExecArgument(program) + QStringLiteral(" -auto"));
}

QString AutostartEntry::escapedValue(const QString &value)
{
    QString text = value;
    // Backslashes are doubled first so that the backslashes added for newlines are not doubled
    // again; tabs and spaces stay literal.
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

QString AutostartEntry::execLine() const
{
    if (entryValue(m_fileName, QStringLiteral("Hidden")).compare(QLatin1String("true")) == 0)
        return QString();
    return entryValue(m_fileName, QStringLiteral("Exec"));
}

bool AutostartEntry::writeExecLine(const QString &displayName, const QString &execLine) const
{
    return m_writeEntry(displayName, escapedValue(execLine));
}

bool AutostartEntry::m_writeEntry(const QString &displayName, const QString &escapedExec) const
{
    QString name = displayName;
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // The whole file is replaced, so any other keys it held before are lost.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n")
                             .arg(name, escapedExec);
    return writeText(text.toUtf8());
}

bool AutostartEntry::writeText(const QByteArray &text) const
{
    // Creates the autostart folder when it does not exist yet.
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
        return false;
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // commit replaces the file only when all writing succeeded; otherwise the old file stays.
    return file.commit();
}

bool AutostartEntry::remove() const
{
    // A file that is already missing counts as removed.
    return !QFile::exists(m_fileName) || QFile::remove(m_fileName);
}
