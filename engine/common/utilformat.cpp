// File kinds, size estimates and texts, file-type icons and elided text.

#include "util.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>

namespace {

qint64 sizeOnDisk(const QFileInfo &info)
{
    // A symbolic link counts as a fixed 2048 bytes rather than the size of its target.
    return info.isSymLink() ? 2048 : info.size();
}

} // namespace

bool Util::IsCompressedFileType(const QString &extension)
{
    static const QStringList compressed = {
        QStringLiteral("zip"),  QStringLiteral("rar"),  QStringLiteral("7z"),
        QStringLiteral("mp4"),  QStringLiteral("rmvb"), QStringLiteral("vdi"),
        QStringLiteral("vmdk"), QStringLiteral("vhd"),  QStringLiteral("vhdx"),
    };
    // Extensions are given without a dot and must match exactly, so "ZIP" does not count as
    // compressed.
    return compressed.contains(extension, Qt::CaseSensitive);
}

qint64 Util::EstimateZipSize(const QString &extension, qint64 size)
{
    // Already compressed kinds are assumed to shrink little: 1000 bytes of "zip" estimate 950, of
    // "txt" 550, both truncated toward zero.
    const double ratio = IsCompressedFileType(extension) ? 0.95 : 0.55;
    return static_cast<qint64>(static_cast<double>(size) * ratio);
}

void Util::FileSizes(const QString &path, qint64 &size, qint64 &estimate, bool zipped)
{
    const QFileInfo info(path);
    // On an empty or missing path both outputs keep whatever values the caller passed in.
    if (path.isEmpty() || !info.exists())
        return;
    size = sizeOnDisk(info);
    estimate = zipped ? EstimateZipSize(info.suffix(), size) : size;
}

qint64 Util::EstimatedFileSize(const QString &path, bool rawSize)
{
    const QFileInfo info(path);
    // A missing path gives 0, so its estimate is 0 as well.
    const qint64 size = !path.isEmpty() && info.exists() ? sizeOnDisk(info) : 0;
    return rawSize ? size : EstimateZipSize(info.suffix(), size);
}

QString Util::FileTypeIconPath(const QString &fileName)
{
    struct Kind
    {
        QStringList endings;
        const char *icon;
    };
    // First match wins; the letters need no dot before them and are compared
    // with their case.
    static const QList<Kind> kinds = {
        {{"zip"}, "zip"},
        {{"txt"}, "txt"},
        {{"pdf"}, "pdf"},
        {{"doc", "docx"}, "doc"},
        {{"xls", "xlsx"}, "xls"},
        {{"htm", "html"}, "html"},
        {{"psd"}, "psd"},
        {{"avi"}, "film"},
        {{"mp3", "wav"}, "music"},
        {{"JPG", "JPEG", "jpg", "jpeg", "bmp", "gif", "png", "PNG"}, "picture"},
        {{"exe", "com"}, "application"},
    };
    // Names that match no ending fall back to the txt icon.
    const char *icon = "txt";
    for (const Kind &kind : kinds) {
        bool matches = false;
        for (const QString &ending : kind.endings)
            matches = matches || fileName.endsWith(ending, Qt::CaseSensitive);
        if (matches) {
            icon = kind.icon;
            break;
        }
    }
    return QStringLiteral(":/filetype/img/filetype/") + QLatin1String(icon)
        + QStringLiteral(".png");
}

QIcon Util::FileTypeIcon(const QString &fileName)
{
    return QIcon(FileTypeIconPath(fileName));
}

QString Util::SizeToText(qint64 size, bool parenthesised)
{
    QString text;
    int shift = 0;
    QString unit;
    // Thresholds are strictly greater: 1024 shows "1024 Bytes" and 1048576 shows "1024.00 K".
    if (size > (qint64(1) << 30)) {
        shift = 30;
        unit = tr(" G");
    } else if (size > (qint64(1) << 20)) {
        shift = 20;
        unit = tr(" M");
    } else if (size > 1024) {
        shift = 10;
        unit = tr(" K");
    }
    if (shift == 0) {
        text = QString::number(size) + tr(" Bytes");
    } else {
        // For 1536: shift 10, whole 1, remainder 512, thousandths 512000 >> 10 = 500, giving "1.50
        // K".
        const qint64 whole = size >> shift;
        const qint64 remainder = size & ((qint64(1) << shift) - 1);
        const qint64 thousandths = (remainder * 1000) >> shift;
        // Hundredths, truncated: the first two of three digits.
        const QString fraction = QStringLiteral("%1").arg(thousandths, 3, 10, QLatin1Char('0'));
        text = QString::number(whole) + tr(".") + fraction.left(2) + unit;
    }
    return parenthesised ? QStringLiteral(" (") + text + QStringLiteral(")") : text;
}

bool Util::ElideText(const QString &text, int width, QString &result)
{
    result.clear();
    // Font metrics need a GUI application; without one, or for an empty text or a width below 1,
    // result stays empty and false is returned.
    if (width < 1 || text.isEmpty()
        || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    result = QFontMetrics(QGuiApplication::font()).elidedText(text, Qt::ElideRight, width);
    return true;
}
