#pragma once

#include <QString>

/**
 * The desktop entry that starts a program when the user logs on
 * ($XDG_CONFIG_HOME/autostart/<name>.desktop), in place of a Run key.
 *
 * The entry launches the program with " -auto". It counts as set when the
 * file exists, is not hidden and its Exec line starts this very program.
 */
class AutostartEntry
{
public:
    /** `baseName` names the file: "<autostart folder>/<baseName>.desktop". */
    explicit AutostartEntry(const QString &baseName);

    QString fileName() const { return m_fileName; }

    /** True when the entry exists, is not Hidden=true and starts `program`. */
    bool pointsAt(const QString &program) const;

    /** Writes the entry (replacing any), atomically. False when it cannot. */
    bool write(const QString &displayName, const QString &program) const;

    /**
     * The Exec line as written in the file, its value escapes undone; empty
     * when there is no entry, no Exec key, or the entry is Hidden=true.
     */
    QString execLine() const;
    /** Writes an entry that runs exactly this Exec line (replacing any), atomically. */
    bool writeExecLine(const QString &displayName, const QString &execLine) const;
    /** Writes the whole file (replacing any), atomically. False when it cannot. */
    bool writeText(const QByteArray &text) const;

    /** Removes the entry; true when none is left. */
    bool remove() const;

    /** `argument` as one quoted argument of an Exec line, file escapes included. */
    static QString quotedExecArgument(const QString &argument);
    /** The program an Exec value starts (its first argument), or empty. */
    static QString execProgram(const QString &execValue);

    /** A desktop entry value with the file's own escapes ("\\", "\\n", ...) applied. */
    static QString escapedValue(const QString &value);

private:
    bool m_writeEntry(const QString &displayName, const QString &escapedExec) const;

    QString m_fileName;
};
