/*
 * Lists a folder's entries as raw bytes through opendir and readdir, keeping each name whose
 * decoding by Qt's file-name codec encodes back to the same bytes. Names that fail go out escaped
 * instead. The escaping walks the bytes with utf8SequenceAt, which accepts a whole sequence only
 * when its lead byte, its continuation bytes and the decoded code point are all valid. Otherwise
 * one byte becomes \xHH and the walk resumes at the next byte.
 */
#include "rawfilenames.h"

#include <QFile>

#include <dirent.h>

namespace {

/** The length of the valid UTF-8 sequence starting at i; 0 when the byte there starts none. */
int utf8SequenceAt(const QByteArray &bytes, int i)
{
    const auto byte = [&bytes](int at) {
        return quint8(bytes.at(at));
    };
    const quint8 lead = byte(i);
    int length = 0;
    quint32 code = 0;
    if (lead < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 fall outside this range because they can only start overlong two-byte
    // forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are not text.
    const quint32 least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: E0 80 80 decodes to 0, below the 0x800 least for three bytes, so it is refused.
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QString RawFileNames::escaped(const QByteArray &name)
{
    QString text;
    for (int i = 0; i < name.size();) {
        const int length = utf8SequenceAt(name, i);
        if (length == 0) {
            // Example: the lone byte 0xFF becomes "\xff", lowercase hex padded to two digits.
            text += QStringLiteral("\\x%1").arg(quint8(name.at(i)), 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        text += QString::fromUtf8(name.constData() + i, length);
        i += length;
    }
    return text;
}

QStringList RawFileNames::list(const QString &folder, QStringList &undecodable)
{
    QStringList names;
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QString decoded = QFile::decodeName(name);
        // Comparing the re-encoded bytes with the originals catches any decoding that lost bytes.
        if (QFile::encodeName(decoded) == name)
            names << decoded;
        else
            undecodable << escaped(name);
    }
    ::closedir(listing);
    return names;
}
