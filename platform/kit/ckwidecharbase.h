#pragma once

#include <QString>

/**
 * What every kit object shares: the outcome of its last call and a readable
 * reason when that call failed.
 *
 * Calls answer a success flag (or a null handle, a null object, -1); the
 * reason is read afterwards from get_LastErrorText(). Error texts name the
 * call, the path it worked on and the library's own reason. They never hold
 * a password, and neither does the optional debug log.
 *
 * A kit object belongs to one thread: every call comes from the thread that
 * uses it.
 */
class CkWideCharBase
{
public:
    virtual ~CkWideCharBase();

    CkWideCharBase(const CkWideCharBase &) = delete;
    CkWideCharBase &operator=(const CkWideCharBase &) = delete;

    bool get_LastMethodSuccess() const { return m_lastMethodSuccess; }
    /** Why the last call failed; "<Call>: success" after a call that worked. */
    QString get_LastErrorText() const { return m_lastErrorText; }
    QString get_Version() const;

    /**
     * Writes the last error text to path (UTF-8), readable by the owner only
     * (mode 0600). The text itself stays as it was.
     */
    bool SaveLastError(const QString &path);

    /**
     * Appends the layer's own lines (calls, routes, outcomes; no packet dumps,
     * no secrets) to path; an empty path switches the log off.
     */
    void put_DebugLogFilePath(const QString &path) { m_debugLogPath = path; }
    QString get_DebugLogFilePath() const { return m_debugLogPath; }

protected:
    explicit CkWideCharBase(const char *className);

    /** Records a successful call named method. */
    bool succeed(const char *method);
    /** Records a failed call; the text goes to the debug log too. Always false. */
    bool fail(const QString &text);
    /** One line in the debug log, when one is set. */
    void logLine(const QString &text) const;

private:
    const char *m_className;
    bool m_lastMethodSuccess = true;
    QString m_lastErrorText;
    QString m_debugLogPath;
};
