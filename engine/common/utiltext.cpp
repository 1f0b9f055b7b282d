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

/** The byte with every bit exclusive-or'ed with key's. */
char scrambledByte(char byte, quint8 key)
{
    return static_cast<char>(static_cast<quint8>(byte) ^ key);
}

/** Length of the well-formed UTF-8 sequence starting at bytes[at] (shortest
 *  form, no surrogate, at most U+10FFFF), its character in codePoint; 0 when
 *  none starts there. */
int utf8SequenceLength(const QByteArray &bytes, int at, uint *codePoint)
{
    const auto byteAt = [&bytes](int i) {
        return static_cast<quint8>(bytes.at(i));
    };
    const quint8 lead = byteAt(at);
    int length = 0;
    quint8 low = 0x80;
    quint8 high = 0xBF;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    uint value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const quint8 next = byteAt(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    *codePoint = value;
    return length;
}

// Not QString::fromUcs4, which drops a leading U+FEFF.
void appendCharacter(QString &text, uint codePoint)
{
    if (QChar::requiresSurrogates(codePoint))
        text.append(QChar(QChar::highSurrogate(codePoint)))
            .append(QChar(QChar::lowSurrogate(codePoint)));
    else
        text += QChar(codePoint);
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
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
        byte = scrambledByte(byte, key);
    return Utf8ToString(bytes);
}

QString Util::ScrambleEscaped(const QString &text, quint8 key)
{
    QByteArray bytes = StringToUtf8(text);
    for (char &byte : bytes)
        byte = scrambledByte(byte, key);
    QString escaped;
    for (int at = 0; at < bytes.size();) {
        uint codePoint = 0;
        int length = utf8SequenceLength(bytes, at, &codePoint);
        if (length == 1 && codePoint == '\\') {
            escaped += QLatin1String("\\\\");
        } else if (length > 0 && codePoint >= 0x20 && keptByXml(codePoint)) {
            appendCharacter(escaped, codePoint);
        } else {
            escaped += QLatin1String("\\x") + HexByte(static_cast<quint8>(bytes.at(at)));
            length = 1;
        }
        at += length;
    }
    return escaped;
}

QString Util::UnscrambleEscaped(const QString &escaped, quint8 key)
{
    const auto charAt = [&escaped](int i) {
        return i < escaped.size() ? escaped.at(i) : QChar();
    };
    QByteArray bytes;
    int plainFrom = 0; // start of the characters not yet converted
    for (int at = 0; at < escaped.size(); ++at) {
        if (escaped.at(at) != QLatin1Char('\\'))
            continue;
        const QChar next = charAt(at + 1);
        const int high = hexDigit(charAt(at + 2));
        const int low = hexDigit(charAt(at + 3));
        int length = 0;
        if (next == QLatin1Char('\\'))
            length = 2;
        else if (next == QLatin1Char('x') && high >= 0 && low >= 0)
            length = 4;
        else
            continue; // a backslash that starts no escape stands for itself
        if (at > plainFrom)
            bytes += StringToUtf8(escaped.mid(plainFrom, at - plainFrom));
        bytes += length == 2 ? '\\' : static_cast<char>(high * 16 + low);
        at += length - 1;
        plainFrom = at + 1;
    }
    bytes += StringToUtf8(escaped.mid(plainFrom));
    for (char &byte : bytes)
        byte = scrambledByte(byte, key);
    // Utf8ToString would drop a leading U+FEFF, which a secret may start with.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return utf8Codec()->toUnicode(bytes.constData(), bytes.size(), &state);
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
