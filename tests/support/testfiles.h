#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTest>

// File and program helpers the tests share.
namespace testfiles {

/** Writes data over the file at path, its folder made first; false when a step fails. */
inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

/** The bytes of a file; empty when it cannot be read. */
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/**
 * Runs a program to its end (a minute at most). Its exit code, or -1 when it
 * did not start, finish or exit normally; output gets stdout and stderr.
 */
inline int runProgram(const QString &program, const QStringList &arguments,
                      QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

/**
 * Runs a program as a filter: input on its stdin, its stdout returned. A
 * marker text instead when it did not start or did not exit with 0, so a
 * comparison with the expected bytes fails visibly.
 */
inline QByteArray filterThroughProgram(const QString &program, const QStringList &arguments,
                                       const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return QByteArray("<") + program.toUtf8() + " did not start>";
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray("<") + program.toUtf8() + " failed>";
    return process.readAllStandardOutput();
}

/**
 * The size of a file once it has stopped growing (checked every 200 ms, for
 * 10 s at most): a server may still be writing what reached it before a cut.
 */
inline qint64 settledSize(const QString &path)
{
    qint64 size = -1;
    for (int i = 0; i < 50; ++i) {
        const qint64 now = QFileInfo(path).size();
        if (now == size)
            break;
        size = now;
        QTest::qWait(200);
    }
    return size;
}

/** Reproducible bytes that compress badly. */
inline QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    const int words = int(size / 4);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), words);
    for (int i = words * 4; i < data.size(); ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

} // namespace testfiles
