#pragma once

// Helpers the benchmark programs share: a large file of random bytes, a warm
// page cache, a folder's size, a timed run, medians and printing.

#include <QByteArray>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace benchfiles {

inline void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

inline bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qint64 done = 0; done < size; done += chunk.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

inline void warmCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray buffer(4 * 1024 * 1024, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) { }
}

/** The total size of the files below folder (0 when it does not exist). */
inline qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

/** Writes dirty pages out, then times run; its result. */
inline bool timedRun(const std::function<bool()> &run, qint64 *ms)
{
    ::sync();
    QElapsedTimer timer;
    timer.start();
    const bool done = run();
    *ms = timer.elapsed();
    return done;
}

inline qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline QString joined(const std::vector<qint64> &values)
{
    QStringList texts;
    for (const qint64 value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

} // namespace benchfiles
