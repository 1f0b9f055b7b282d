// Text codecs, hexadecimal helpers and the configuration scrambler.

#include "util.h"

#include <QTextCodec>
#include <QTextEncoder>
#include <QVector>

#include <cstring>
#include <memory>

namespace {

QTextCodec *utf8Codec()
{
    return QTextCodec::codecForName("UTF-8");
}

// Characters an XML 1.0 document keeps as they are. A carriage return is
// legal but readers turn it into a line feed, so it does not come back.
bool keptByXml(uint c)
{
    return c == 0x9 || c == 0xA || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString Util::Utf8ToString(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QString();
    return utf8Codec()->toUnicode(bytes);
}

QByteArray Util::StringToUtf8(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    return utf8Codec()->fromUnicode(text);
}

QByteArray Util::ToLocal8Bit(const QString &text)
{
    return text.toLocal8Bit();
}

QByteArray Util::ToLocalCString(const QString &text)
{
    return text.toLocal8Bit();
}

char *Util::ToSystemCString(const QString &text, char (&buffer)[SystemCStringSize])
{
    // A null codec resets the locale codec to the system's own.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("System"));
    std::memset(buffer, 0, sizeof buffer);

    // Encode one character (one surrogate pair) at a time, so that the text is
    // cut between characters and the last byte stays a terminating zero.
    const std::unique_ptr<QTextEncoder> encoder(
        QTextCodec::codecForLocale()->makeEncoder(QTextCodec::IgnoreHeader));
    const int limit = SystemCStringSize - 1;
    int used = 0;
    for (int i = 0; i < text.size();) {
        const int width
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            ? 2
            : 1;
        const QByteArray bytes = encoder->fromUnicode(text.constData() + i, width);
        if (used + bytes.size() > limit)
            break;
        std::memcpy(buffer + used, bytes.constData(), static_cast<size_t>(bytes.size()));
        used += bytes.size();
        i += width;
    }
    return buffer;
}

QString Util::ToLowerText(const QString &text)
{
    return text.toLower();
}

QString Util::HexByte(int value)
{
    QString text = QString::number(value, 16);
    if (text.length() == 1)
        text.prepend(QLatin1Char('0'));
    return text;
}

int Util::HexToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 16);
    return ok ? value : 0;
}

QString Util::ScrambleText(const QString &text, quint8 key)
{
    QByteArray bytes = StringToUtf8(text);
    for (char &byte : bytes)
        byte = static_cast<char>(static_cast<quint8>(byte) ^ key);
    return Utf8ToString(bytes);
}

bool Util::IsScrambleSafe(const QString &value, quint8 key)
{
    const QString scrambled = ScrambleText(value, key);
    const QVector<uint> characters = scrambled.toUcs4();
    for (uint c : characters)
        if (!keptByXml(c))
            return false;
    return ScrambleText(scrambled, key) == value;
}
