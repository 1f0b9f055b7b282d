/*
 * Data-driven Qt tests for the text helpers in Util. They cover UTF-8 conversion, two-digit hex,
 * copying text into a fixed-size C string in the locale's encoding, the scramble and its escaped
 * form, file-type icon lookup, and width-based eliding. Each test slot pairs with a _data slot
 * whose rows QTest feeds in through QFETCH, so a new case is just a row with the same columns. The
 * scramble tests share ConfigXML::DEFAULT_SCRAMBLE_KEY as their key. The eliding test measures
 * text with the application font, so a QGuiApplication must exist.
 */
#include "engine/common/configxml.h"
#include "engine/common/util.h"

#include "testrunner.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>
#include <QTextCodec>

#include <cstring>

class TextTest : public QObject
{
    Q_OBJECT

private slots:
    void utf8_data();
    void utf8();
    void hex_data();
    void hex();
    void systemCString_data();
    void systemCString();
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void printableAsciiAlwaysScramblesSafely();
    void scrambleRefused_data();
    void scrambleRefused();
    void escapedScrambleReadsBack_data();
    void escapedScrambleReadsBack();
    void fileTypeIcons_data();
    void fileTypeIcons();
    void elideText_data();
    void elideText();
};

void TextTest::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("abc") << "abc";
    QTest::newRow("accents") << QByteArray("d\xc3\xa9j\xc3\xa0") << QString::fromUtf8("déjà");
    // A lone 0xff byte decodes to U+FFFD. In the next row, the two-byte lead 0xc3 with nothing
    // after it also decodes to a single U+FFFD.
    QTest::newRow("invalid byte") << QByteArray("a\xff") << QString("a") + QChar(0xFFFD);
    QTest::newRow("cut sequence") << QByteArray("\xc3") << QString(QChar(0xFFFD));
}

void TextTest::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Util::Utf8ToString(bytes), text);
    // The reverse direction is checked only for rows without U+FFFD. The replacement character
    // encodes to EF BF BD, not to the bad bytes it replaced.
    if (!text.contains(QChar(0xFFFD)))
        QCOMPARE(Util::StringToUtf8(text), bytes);
}

void TextTest::hex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("byteText");

    // The output is lowercase and zero-padded to two digits, so 5 gives "05" and 255 gives "ff".
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("5") << 5 << "05";
    QTest::newRow("16") << 16 << "10";
    QTest::newRow("255") << 255 << "ff";
}

void TextTest::hex()
{
    QFETCH(int, value);
    QFETCH(QString, byteText);
    QCOMPARE(Util::HexByte(value), byteText);
    QCOMPARE(Util::HexToInt(byteText), value);
    // HexToInt also accepts uppercase digits, and the test expects 0 for text that is not hex and
    // for empty text.
    QCOMPARE(Util::HexToInt("FF"), 255);
    QCOMPARE(Util::HexToInt("zz"), 0);
    QCOMPARE(Util::HexToInt(""), 0);
}

void TextTest::systemCString_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("short") << QStringLiteral("/home/bob/a.txt");
    // These rows sit on either side of the 511-byte length that the test below allows before the
    // terminating zero.
    QTest::newRow("exactly 511") << QString(511, 'a');
    QTest::newRow("512") << QString(512, 'a');
    QTest::newRow("long ascii") << QString(600, 'a');
    // In a UTF-8 locale, 300 copies of U+00E9 need 600 bytes, so the cut must fall between
    // two-byte characters. The leading "x" in the next row moves every character boundary to an
    // odd byte offset.
    QTest::newRow("two-byte characters") << QString(300, QChar(0xE9));
    QTest::newRow("odd start, two-byte") << QStringLiteral("x") + QString(300, QChar(0xE9));
    // Each emoji is a surrogate pair in QString and four bytes in UTF-8. Two hundred of them make
    // 800 bytes, so the cut must not split a pair.
    QString emoji;
    for (int i = 0; i < 200; ++i)
        emoji += QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("surrogate pairs") << emoji;
}

void TextTest::systemCString()
{
    QFETCH(QString, text);

    char buffer[Util::SystemCStringSize];
    // Filling the buffer with 'z' first means any byte the function leaves untouched after the
    // text shows up as non-zero in the check below.
    std::memset(buffer, 'z', sizeof buffer);
    char *result = Util::ToSystemCString(text, buffer);
    // ToSystemCString must return the buffer it was given.
    QCOMPARE(result, static_cast<char *>(buffer));

    // Zero-terminated within the buffer, zero-filled after the text.
    const size_t length = strnlen(buffer, sizeof buffer);
    QVERIFY(length <= 511);
    for (size_t i = length; i < sizeof buffer; ++i)
        QCOMPARE(buffer[i], '\0');

    // The bytes are whole characters from the front of the text, as many as fit.
    QTextCodec *codec = QTextCodec::codecForLocale();
    // The kept bytes must be a prefix of the full locale encoding, and they must decode back to a
    // prefix of the text.
    const QByteArray encoded = codec->fromUnicode(text);
    const QByteArray kept(buffer, static_cast<int>(length));
    QVERIFY(encoded.startsWith(kept));
    const QString decoded = codec->toUnicode(kept);
    QVERIFY(decoded.isEmpty() || text.startsWith(decoded));
    // If the text was cut, adding its next whole character must push the encoding past 511 bytes.
    // A whole character is two QChars for a surrogate pair. This proves as many characters as fit
    // were kept. For example, in UTF-8, 255 copies of U+00E9 take 510 bytes and a 256th would need
    // 512, so exactly 255 copies are kept.
    if (decoded.size() < text.size()) {
        const int next = text.at(decoded.size()).isHighSurrogate() ? 2 : 1;
        QVERIFY(codec->fromUnicode(text.left(decoded.size() + next)).size() > 511);
    }
}

void TextTest::scrambleRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("key");

    // Every row except "other key" uses the default key.
    const int key = ConfigXML::DEFAULT_SCRAMBLE_KEY;
    QTest::newRow("empty") << QString() << key;
    QTest::newRow("ascii") << QStringLiteral("motdepasse") << key;
    QTest::newRow("ascii signs") << QStringLiteral("P@ss w0rd!~<&>\"'") << key;
    QTest::newRow("accents and euro") << QString::fromUtf8("mötdé€pàsse") << key;
    QTest::newRow("cyrillic") << QString::fromUtf8("ключ") << key;
    QTest::newRow("other key") << QStringLiteral("secret") << 0x1F;
}

void TextTest::scrambleRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(int, key);

    const QString scrambled = Util::ScrambleText(value, static_cast<quint8>(key));
    // For non-empty input, scrambling must change the text. The empty row is exempt because
    // scrambling nothing gives nothing.
    if (!value.isEmpty())
        QVERIFY(scrambled != value);
    // Scrambling the result again with the same key must restore the input, so the one function
    // both scrambles and unscrambles.
    QCOMPARE(Util::ScrambleText(scrambled, static_cast<quint8>(key)), value);
    // Every round-trip row must also pass IsScrambleSafe.
    QVERIFY(Util::IsScrambleSafe(value, static_cast<quint8>(key)));
}

void TextTest::printableAsciiAlwaysScramblesSafely()
{
    QString all;
    // Builds every printable ASCII character, 0x20 through 0x7E.
    for (char c = 0x20; c < 0x7F; ++c)
        all += QLatin1Char(c);
    const QString scrambled = Util::ScrambleText(all, ConfigXML::DEFAULT_SCRAMBLE_KEY);
    // With the default key, each scrambled character must stay in the range 0x20 to 0x7F.
    for (const QChar c : scrambled)
        QVERIFY(c.unicode() >= 0x20 && c.unicode() <= 0x7F);
    QVERIFY(Util::IsScrambleSafe(all, ConfigXML::DEFAULT_SCRAMBLE_KEY));
}

void TextTest::scrambleRefused_data()
{
    QTest::addColumn<QString>("value");

    const QChar key(ConfigXML::DEFAULT_SCRAMBLE_KEY);
    // Each of these rows must be refused: text holding the key character itself, a character
    // chosen so that XOR with the key gives 0x0D, a character the test names as scrambling to
    // invalid UTF-8, and an unpaired high surrogate, which has no UTF-8 form.
    QTest::newRow("holds the key byte") << QStringLiteral("ab") + key + QStringLiteral("cd");
    QTest::newRow("scrambles to a carriage return") << QString(QChar(0x0D ^ key.unicode()));
    QTest::newRow("scrambles to invalid UTF-8") << QString(QChar(0x02C6));
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
}

void TextTest::scrambleRefused()
{
    QFETCH(QString, value);
    QVERIFY(!Util::IsScrambleSafe(value, ConfigXML::DEFAULT_SCRAMBLE_KEY));
}

void TextTest::escapedScrambleReadsBack_data()
{
    QTest::addColumn<int>("key");

    // Keys that turn ASCII into controls, into lead or continuation bytes, or
    // leave it as it is.
    for (int key : {0x00, int(ConfigXML::DEFAULT_SCRAMBLE_KEY), 0x1F, 0x40, 0x7F, 0x80, 0xC0, 0xFF})
        QTest::addRow("key %02x", key) << key;
}

void TextTest::escapedScrambleReadsBack()
{
    QFETCH(int, key);

    // Every kind of character: controls, ASCII, two- to four-byte UTF-8, and
    // a leading byte-order mark, which UTF-8 decoders like to drop.
    QString value(QChar(0xFEFF));
    // The loop steps by 1 below 0x800, so every one-byte and two-byte UTF-8 character is included.
    // Above that it steps by 97 through the three- and four-byte ranges up to 0x10FFFF, which
    // keeps the string a workable size.
    for (uint c = 1; c <= 0x10FFFF; c += c < 0x800 ? 1 : 97) {
        // Code points above 0xFFFF are appended as a high/low surrogate pair. Code points D800 to
        // DFFF are skipped because they are not characters on their own.
        if (QChar::requiresSurrogates(c))
            value.append(QChar(QChar::highSurrogate(c))).append(QChar(QChar::lowSurrogate(c)));
        else if (!QChar::isSurrogate(c))
            value += QChar(c);
    }
    const QString escaped = Util::ScrambleEscaped(value, static_cast<quint8>(key));
    // toUcs4 joins valid pairs, so a surrogate code point here could only come from an unpaired
    // one. QVERIFY2 prints the failing code point in hex.
    for (uint c : escaped.toUcs4())
        QVERIFY2(c >= 0x20 && c != 0xFFFE && c != 0xFFFF && (c < 0xD800 || c > 0xDFFF),
                 qPrintable(QString::number(c, 16)));
    // Unescaping must return the exact string, leading byte-order mark included.
    QVERIFY(Util::UnscrambleEscaped(escaped, static_cast<quint8>(key)) == value);
}

void TextTest::fileTypeIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");

    // Matching is case-sensitive: "JPEG", "JPG" and "png" match, but "Png" and "DOC" fall back to
    // "txt". A name with no dot, such as "zip", is matched as a whole. Several extensions share an
    // icon, such as docx with doc and exe with com. Unknown and empty names give "txt".
    QTest::newRow("JPEG") << "photo.JPEG"
                          << "picture";
    QTest::newRow("JPG") << "photo.JPG"
                         << "picture";
    QTest::newRow("png") << "a.png"
                         << "picture";
    QTest::newRow("Png is not png") << "a.Png"
                                    << "txt";
    QTest::newRow("zip without dot") << "zip"
                                     << "zip";
    QTest::newRow("docx") << "letter.docx"
                          << "doc";
    QTest::newRow("DOC") << "LETTER.DOC"
                         << "txt";
    QTest::newRow("xlsx") << "sheet.xlsx"
                          << "xls";
    QTest::newRow("html") << "page.html"
                          << "html";
    QTest::newRow("avi") << "film.avi"
                         << "film";
    QTest::newRow("wav") << "song.wav"
                         << "music";
    QTest::newRow("exe") << "setup.exe"
                         << "application";
    QTest::newRow("com") << "command.com"
                         << "application";
    QTest::newRow("unknown") << "archive.tar"
                             << "txt";
    QTest::newRow("empty") << ""
                           << "txt";
}

void TextTest::fileTypeIcons()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    // Icon paths live in the Qt resource system under ":/filetype/img/filetype/".
    QCOMPARE(Util::FileTypeIconPath(name), ":/filetype/img/filetype/" + icon + ".png");
    Util::FileTypeIcon(name); // a missing resource gives an empty icon, nothing worse
}

void TextTest::elideText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("done");

    // A width of zero or less, or empty text, makes ElideText return false. Text that has
    // something to fit returns true.
    QTest::newRow("width 0") << "some text" << 0 << false;
    QTest::newRow("width -3") << "some text" << -3 << false;
    QTest::newRow("empty text") << "" << 100 << false;
    QTest::newRow("fits") << "abc" << 1000 << true;
    QTest::newRow("too long") << QString(200, 'w') << 60 << true;
}

void TextTest::elideText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(bool, done);

    // The output is seeded with "stale" so the test can show that a false return clears it rather
    // than leaving the old value.
    QString result = QStringLiteral("stale");
    QCOMPARE(Util::ElideText(text, width, result), done);
    if (!done) {
        QVERIFY(result.isEmpty());
        return;
    }
    // The width is measured again with the application font. Text that fits must come back
    // unchanged. Otherwise the result must end in an ellipsis, U+2026, and still fit; the 200 'w'
    // row at 60 pixels takes this path.
    const QFontMetrics metrics(QGuiApplication::font());
    if (metrics.horizontalAdvance(text) <= width) {
        QCOMPARE(result, text);
    } else {
        QVERIFY(result.endsWith(QChar(0x2026)));
        QVERIFY(metrics.horizontalAdvance(result) <= width);
    }
}

PARVOX_TEST_CLASS(TextTest)
#include "tst_text.moc"
