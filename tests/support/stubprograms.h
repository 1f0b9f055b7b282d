#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/**
 * Stub programs for a test: each is a small shell script in a private folder
 * that records its arguments and its standard input, may sleep, and exits with
 * a scripted code. While the kit lives, PATH holds that folder only (so a
 * program without a stub is missing); the old PATH comes back when it goes.
 * Stubs run with that PATH too: they call other programs by absolute path.
 */
class StubPrograms
{
public:
    struct Script
    {
        int exitCode = 0;
        /** Seconds to sleep after the input was read, before exiting. */
        int sleepSeconds = 0;
        /** Read standard input to its end before going on (else it is left alone). */
        bool readsInput = true;
    };

    StubPrograms();
    ~StubPrograms();
    StubPrograms(const StubPrograms &) = delete;
    StubPrograms &operator=(const StubPrograms &) = delete;

    bool isValid() const;
    QString folder() const;

    /** Writes the stub for the program name; false when it cannot be written. */
    bool add(const QString &name, const Script &script);
    bool add(const QString &name) { return add(name, Script()); }

    /**
     * True when every one of these programs, looked up on PATH now, resolves
     * into the kit's folder: a test that may start them asserts it, so no real
     * program ever runs. A test of a missing program asserts the name does not
     * resolve at all (resolvesNowhere).
     */
    bool resolvesInto(const QStringList &programs) const;
    bool resolvesNowhere(const QStringList &programs) const;

    /** True once the stub started. */
    bool ran(const QString &name) const;
    /** True once the stub reached its end (after its input ended, when it reads it). */
    bool ended(const QString &name) const;
    /** Waits up to timeoutMs for ended(); without an event loop. */
    bool waitForEnd(const QString &name, int timeoutMs) const;
    /** The arguments of the stub's last run, without the program name. */
    QStringList arguments(const QString &name) const;
    /** What the stub's last run read from its standard input. */
    QByteArray input(const QString &name) const;

private:
    QString m_file(const QString &name, const char *suffix) const;

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_hadPath = false;
};
