#pragma once

#include <QString>

/**
 * A tree of files for bench_backup: files in all, of which bigFiles of bigMin
 * to bigMax bytes of random bytes; the others, of sizes from a few bytes to
 * twice their average, half compressible text and half random bytes.
 */
struct TreeShape
{
    /** The default tree; "custom" or "small:N" for the others. */
    QString label = QStringLiteral("default");
    int files = 2000;
    qint64 totalBytes = 512 * 1024 * 1024;
    int bigFiles = 4;
    qint64 bigMin = 32 * 1024 * 1024;
    qint64 bigMax = 64 * 1024 * 1024;

    /** N files of 0 to 8 KiB, no big one. */
    static TreeShape small(int files);
    /** "default" or "small:N"; false for anything else. */
    static bool parse(const QString &spec, TreeShape *shape);

    bool isValid() const;
    /** Writes the tree below root in 20 folders, the same bytes at every call. */
    bool write(const QString &root, qint64 *written) const;
    /**
     * Changes a tree that write made as a day's work would: 1 MiB in the
     * middle of each big file rewritten, and one in CHANGED_ONE_IN of the
     * others rewritten whole, at its size; each changed file's time an hour
     * later. The same bytes at every call on a tree just written.
     */
    static bool change(const QString &root);
    static constexpr int CHANGED_ONE_IN = 50;
};
