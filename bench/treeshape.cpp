/*
 * Builds and alters file trees for backup benchmarks, with fixed seeds so the bytes repeat. write
 * puts big random files under big/ and then spreads the other files over 20 folders, alternately
 * text and random. Their sizes come from what remains of the byte budget. change rewrites a middle
 * MiB of each big file and every CHANGED_ONE_IN-th other file, moving each file's time an hour on
 * so a backup sees it as modified. parse and small pick the shape.
 */
#include "treeshape.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

namespace {

const qint64 KIB = 1024;
const qint64 MIB = 1024 * KIB;

/** Text that deflate shrinks to about a quarter: words drawn from a small list. */
QByteArray textBytes(qint64 size, QRandomGenerator &generator)
{
    static const QList<QByteArray> words{"rapport ",   "trimestre ", "client ", "facture ",
                                         "livraison ", "montant ",   "2024 ",   "total\n",
                                         "commande ",  "référence "};
    QByteArray data;
    data.reserve(int(size));
    // Whole words are added until the size is reached or passed, then the overshoot is cut off.
    while (data.size() < size)
        data += words.at(int(generator.bounded(words.size())));
    data.truncate(int(size));
    return data;
}

QByteArray randomBytes(qint64 size, QRandomGenerator &generator)
{
    QByteArray data(int(size), Qt::Uninitialized);
    // fillRange fills size/4 whole 32-bit words, so a size that is not a multiple of 4 leaves its
    // last 1 to 3 bytes undrawn.
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), int(size / 4));
    return data;
}

/** randomBytes with the tail past the last whole word drawn too. */
QByteArray randomBytesToTheLast(qint64 size, QRandomGenerator &generator)
{
    // Rounds up to whole words and cuts back: a size of 10 draws 12 bytes and keeps 10.
    return randomBytes((size + 3) / 4 * 4, generator).left(int(size));
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Parent folders are made first; a failure there shows up when open fails.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

/** Writes data at offset into the file at path, then moves its time an hour on. */
bool overwrite(const QString &path, qint64 offset, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The old time is read before writing, since the write moves it; the new time is always the
    // old one plus an hour, not the current time plus an hour.
    const QDateTime time = file.fileTime(QFileDevice::FileModificationTime);
    return file.seek(offset) && file.write(data) == data.size()
        && file.setFileTime(time.addSecs(3600), QFileDevice::FileModificationTime);
}

/** The files below folder, in path order. */
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so change visits files in the same order each time, keeping the generator's draws,
    // and so the bytes, repeatable.
    files.sort();
    return files;
}

} // namespace

TreeShape TreeShape::small(int files)
{
    TreeShape shape;
    shape.label = QStringLiteral("small:%1").arg(files);
    shape.files = files;
    // Sizes run up to twice the average.
    shape.totalBytes = files * 4 * KIB;
    shape.bigFiles = 0;
    return shape;
}

bool TreeShape::parse(const QString &spec, TreeShape *shape)
{
    if (spec == QLatin1String("default")) {
        *shape = TreeShape();
        return true;
    }
    const QLatin1String smallPrefix("small:");
    bool isNumber = false;
    // Anything but "default" or "small:" followed by a number yields small(0), which isValid
    // rejects, and false.
    const int files
        = spec.startsWith(smallPrefix) ? spec.mid(smallPrefix.size()).toInt(&isNumber) : 0;
    *shape = small(files);
    return isNumber;
}

bool TreeShape::isValid() const
{
    return files >= 1 && bigFiles >= 0 && bigFiles <= files && bigMin > 0 && bigMax >= bigMin;
}

bool TreeShape::write(const QString &root, qint64 *written) const
{
    // Fixed seed, so every call writes the same bytes for the same shape.
    QRandomGenerator generator(20241215);
    *written = 0;
    qint64 bigTotal = 0;
    for (int i = 0; i < bigFiles; ++i) {
        // bounded(double) draws from 0 up to, but not including, its bound, so the size lies from
        // bigMin to bigMax: 32 to 64 MiB by default.
        const qint64 size = bigMin + qint64(generator.bounded(double(bigMax - bigMin + 1)));
        const QString path = QStringLiteral("%1/big/part%2.bin").arg(root).arg(i);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Written 4 MiB at a time, so a big file never has to be held in memory whole.
        for (qint64 done = 0; done < size; done += 4 * MIB)
            file.write(randomBytes(qMin<qint64>(4 * MIB, size - done), generator));
        bigTotal += size;
    }
    *written += bigTotal;
    const int small = files - bigFiles;
    // The other files share what the big ones left of totalBytes: if the big files total 192 MiB,
    // the default's 320 MiB over 1996 files averages 168,108 bytes. The average is kept at least 1
    // even when the big files use up the budget.
    const qint64 average = small > 0 ? qMax<qint64>(1, (totalBytes - bigTotal) / small) : 0;
    for (int i = 0; i < small; ++i) {
        // Sizes from a few bytes to twice the average.
        const qint64 size = qMax<qint64>(1, qint64(generator.bounded(double(2 * average))));
        // i % 20 gives folder00 to folder19; odd i are .bin files of random bytes and even i are
        // .txt files of text.
        const QString path = QStringLiteral("%1/folder%2/file%3.%4")
                                 .arg(root)
                                 .arg(i % 20, 2, 10, QLatin1Char('0'))
                                 .arg(i)
                                 .arg(i % 2 ? QStringLiteral("bin") : QStringLiteral("txt"));
        if (!writeFile(path, i % 2 ? randomBytes(size, generator) : textBytes(size, generator)))
            return false;
        *written += size;
    }
    return true;
}

bool TreeShape::change(const QString &root)
{
    QRandomGenerator generator(20241216);
    const QString bigFolder = QDir(root).filePath(QStringLiteral("big"));
    for (const QString &path : filesBelow(bigFolder)) {
        const qint64 size = QFileInfo(path).size();
        // At most 1 MiB, centred: a 40 MiB file is rewritten from 19.5 MiB onwards.
        const QByteArray data = randomBytesToTheLast(qMin(MIB, size), generator);
        if (!overwrite(path, (size - data.size()) / 2, data))
            return false;
    }
    QStringList others;
    // The trailing slash keeps a sibling whose name only starts with "big" among the others.
    for (const QString &path : filesBelow(root))
        if (!path.startsWith(bigFolder + QLatin1Char('/')))
            others << path;
    // Indices 0, 50, 100 and on: the default tree's 1996 other files get 40 changed.
    for (int i = 0; i < others.size(); i += CHANGED_ONE_IN) {
        const QString &path = others.at(i);
        const qint64 size = QFileInfo(path).size();
        // The same size and the same kind as the name's extension says, so file sizes and
        // compressibility are unchanged.
        const QByteArray data = path.endsWith(QLatin1String(".txt"))
            ? textBytes(size, generator)
            : randomBytesToTheLast(size, generator);
        if (!overwrite(path, 0, data))
            return false;
    }
    return true;
}
