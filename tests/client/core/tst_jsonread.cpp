/*
 * Tests the JSON field readers by wrapping each sample value under the key "v" and checking what
 * every reader returns for it. Each data-driven slot pairs a _data table with a body that fetches
 * a row and compares. holding builds the object, and v names the key. The tables fix the
 * fallbacks. A missing, null or mistyped value reads as an empty string, zero, false or a null
 * date. An integer read of a fractional or out-of-range number gives zero, while a truncated read
 * drops the fraction when the result fits in an int. Containers and the recipient and group-id
 * splitters are checked on one reply object and on short strings.
 */
#include "client/core/jsonread.h"

#include "testrunner.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

/** {"v": <json>} as an object; an empty text gives an object without "v". */
QJsonObject holding(const QByteArray &json)
{
    // An empty sample leaves the key out entirely, so the "missing key" rows differ from the
    // "null" rows, which hold an explicit JSON null.
    if (json.isEmpty())
        return QJsonObject();
    QJsonParseError error;
    // The sample is spliced into an object literal, so scalars such as 42, null or "x" parse as
    // part of an object document.
    const QJsonDocument document = QJsonDocument::fromJson("{\"v\": " + json + "}", &error);
    // A malformed sample aborts the run instead of yielding an empty object, which would pass
    // silently as the "missing key" case.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// The one key name passed to every reader call in the data-driven tests.
const QString v = QStringLiteral("v");

} // namespace

class JsonReadTest : public QObject
{
    Q_OBJECT

private slots:
    void scalarKinds_data();
    void scalarKinds();
    void shortReal_data();
    void shortReal();
    void dates_data();
    void dates();
    void integerText_data();
    void integerText();
    void containers();
    void recipients_data();
    void recipients();
    void groupIds_data();
    void groupIds();
};

void JsonReadTest::scalarKinds_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer");
    QTest::addColumn<int>("truncated");
    QTest::addColumn<double>("real");
    QTest::addColumn<bool>("flag");

    // The int limits probe both edges of the range that jsonInteger and jsonTruncated accept.
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();
    // clang-format off
    QTest::newRow("missing key")    << QByteArray()            << "" << 0 << 0 << 0.0 << false;
    QTest::newRow("null")           << QByteArray("null")      << "" << 0 << 0 << 0.0 << false;
    QTest::newRow("integral 42")    << QByteArray("42")        << "" << 42 << 42 << 42.0 << false;
    QTest::newRow("42.0")           << QByteArray("42.0")      << "" << 42 << 42 << 42.0 << false;
    // 7.9 is not integral, so jsonInteger falls back to 0, while jsonTruncated drops the fraction
    // and gives 7.
    QTest::newRow("7.9")            << QByteArray("7.9")       << "" << 0 << 7 << 7.9 << false;
    // Truncation goes toward zero: -7.9 gives -7, not -8.
    QTest::newRow("-7.9")           << QByteArray("-7.9")      << "" << 0 << -7 << -7.9 << false;
    // -0.5 truncates to 0, the same value as the fallback.
    QTest::newRow("-0.5")           << QByteArray("-0.5")      << "" << 0 << 0 << -0.5 << false;
    // 1e20 lies outside int, so both integer readers give 0 while jsonReal keeps the number.
    QTest::newRow("1e20")           << QByteArray("1e20")      << "" << 0 << 0 << 1e20 << false;
    QTest::newRow("-1e20")          << QByteArray("-1e20")     << "" << 0 << 0 << -1e20 << false;
    QTest::newRow("int max")        << QByteArray("2147483647") << "" << intMax << intMax << 2147483647.0 << false;
    // 2147483647.9 truncates to intMax, which fits, so jsonTruncated accepts it; jsonInteger
    // rejects the fraction.
    QTest::newRow("int max + 0.9")  << QByteArray("2147483647.9") << "" << 0 << intMax << 2147483647.9 << false;
    // One past intMax gives 0 from both integer readers rather than wrapping to intMin.
    QTest::newRow("int max + 1")    << QByteArray("2147483648") << "" << 0 << 0 << 2147483648.0 << false;
    QTest::newRow("int min")        << QByteArray("-2147483648") << "" << intMin << intMin << -2147483648.0 << false;
    QTest::newRow("int min - 1")    << QByteArray("-2147483649") << "" << 0 << 0 << -2147483649.0 << false;
    // The digits parse as a double, so jsonReal gives the nearest double while both integer
    // readers fall back to 0.
    QTest::newRow("huge integer")   << QByteArray("123456789012345678901234567890") << "" << 0 << 0 << 1.2345678901234568e29 << false;
    // A numeric string is not converted: jsonText gives "5" and every numeric reader gives 0.
    QTest::newRow("string \"5\"")   << QByteArray("\"5\"")     << "5" << 0 << 0 << 0.0 << false;
    QTest::newRow("string")         << QByteArray("\"Dupont\"") << "Dupont" << 0 << 0 << 0.0 << false;
    QTest::newRow("empty string")   << QByteArray("\"\"")      << "" << 0 << 0 << 0.0 << false;
    // Only the JSON literal true sets jsonFlag; the rows below show that the number 1 and the
    // string "true" leave it false.
    QTest::newRow("true")           << QByteArray("true")      << "" << 0 << 0 << 0.0 << true;
    QTest::newRow("false")          << QByteArray("false")     << "" << 0 << 0 << 0.0 << false;
    QTest::newRow("1 is no flag")   << QByteArray("1")         << "" << 1 << 1 << 1.0 << false;
    QTest::newRow("\"true\" no flag") << QByteArray("\"true\"") << "true" << 0 << 0 << 0.0 << false;
    // An object or array value yields every scalar reader's fallback.
    QTest::newRow("object")         << QByteArray("{\"a\": 1}") << "" << 0 << 0 << 0.0 << false;
    QTest::newRow("array")          << QByteArray("[1]")       << "" << 0 << 0 << 0.0 << false;
    // clang-format on
}

void JsonReadTest::scalarKinds()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(int, truncated);
    QFETCH(double, real);
    QFETCH(bool, flag);

    const QJsonObject object = holding(json);
    // All five readers run on every row, so each row also fixes what the readers of other kinds
    // return for that value.
    QCOMPARE(jsonText(object, v), text);
    QCOMPARE(jsonInteger(object, v), integer);
    QCOMPARE(jsonTruncated(object, v), truncated);
    QCOMPARE(jsonReal(object, v), real);
    QCOMPARE(jsonFlag(object, v), flag);
}

void JsonReadTest::shortReal_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<float>("expected");

    QTest::newRow("12.5") << QByteArray("12.5") << 12.5f;
    QTest::newRow("-3") << QByteArray("-3") << -3.0f;
    // The expected value is 0.1f, the float nearest to 0.1, which the exact == below demands.
    QTest::newRow("0.1 rounded to float") << QByteArray("0.1") << 0.1f;
    // 1e300 exceeds the float range and reads as 0, not as infinity.
    QTest::newRow("beyond float range") << QByteArray("1e300") << 0.0f;
    // A numeric string is not parsed into a float.
    QTest::newRow("string") << QByteArray("\"12.5\"") << 0.0f;
    QTest::newRow("true") << QByteArray("true") << 0.0f;
    QTest::newRow("missing") << QByteArray() << 0.0f;
}

void JsonReadTest::shortReal()
{
    QFETCH(QByteArray, json);
    QFETCH(float, expected);

    // Exact comparison: the value must be the float nearest to the number.
    QVERIFY(jsonShortReal(holding(json), v) == expected);
}

void JsonReadTest::dates_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QDateTime>("serviceDate");
    QTest::addColumn<QDateTime>("textDate");

    // The expected date is in local time; dates() also checks its time spec.
    const QDateTime march(QDate(2021, 3, 1), QTime(10, 0, 0), Qt::LocalTime);
    // jsonDate accepts only the "yyyy-MM-dd hh:mm:ss" form with a space; jsonTextDate rejects that
    // form and gives a null date.
    QTest::newRow("service form") << QByteArray("\"2021-03-01 10:00:00\"") << march << QDateTime();
    // An impossible month makes both readers give a null date rather than a clamped one.
    QTest::newRow("month 13") << QByteArray("\"2021-13-01 10:00:00\"") << QDateTime()
                              << QDateTime();
    QTest::newRow("number") << QByteArray("20210301") << QDateTime() << QDateTime();
    // jsonDate rejects a bare date and, in the next row, the ISO form with a 'T' separator.
    QTest::newRow("date only") << QByteArray("\"2021-03-01\"") << QDateTime() << QDateTime();
    QTest::newRow("ISO with T") << QByteArray("\"2021-03-01T10:00:00\"") << QDateTime()
                                << QDateTime();
    QTest::newRow("empty") << QByteArray("\"\"") << QDateTime() << QDateTime();
    QTest::newRow("missing") << QByteArray() << QDateTime() << QDateTime();
    // The weekday/month-name form is read only by jsonTextDate, and to the same instant as the
    // service form.
    QTest::newRow("text date form")
        << QByteArray("\"Mon Mar 1 10:00:00 2021\"") << QDateTime() << march;
}

void JsonReadTest::dates()
{
    QFETCH(QByteArray, json);
    QFETCH(QDateTime, serviceDate);
    QFETCH(QDateTime, textDate);

    const QJsonObject object = holding(json);
    const QDateTime service = jsonDate(object, v);
    const QDateTime text = jsonTextDate(object, v);
    QCOMPARE(service, serviceDate);
    // isNull is compared as well, so a failed parse must give a null date, not merely one that
    // compares equal.
    QCOMPARE(service.isNull(), serviceDate.isNull());
    QCOMPARE(text, textDate);
    QCOMPARE(text.isNull(), textDate.isNull());
    // QDateTime equality compares instants, so the local time spec of a parsed date is checked on
    // its own.
    if (!serviceDate.isNull())
        QCOMPARE(service.timeSpec(), Qt::LocalTime);
}

void JsonReadTest::integerText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("33") << QByteArray("33") << "33";
    // An integral real such as 44.0 prints without a decimal part.
    QTest::newRow("44.0") << QByteArray("44.0") << "44";
    QTest::newRow("-1") << QByteArray("-1") << "-1";
    // A fractional number and, in the next row, a numeric string both give the text "0", not an
    // empty string.
    QTest::newRow("7.5") << QByteArray("7.5") << "0";
    QTest::newRow("string \"33\"") << QByteArray("\"33\"") << "0";
    QTest::newRow("missing") << QByteArray() << "0";
}

void JsonReadTest::integerText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    QCOMPARE(jsonIntegerText(holding(json), v), expected);
}

void JsonReadTest::containers()
{
    // One reply holds every shape the container readers meet: nested object, mixed array, empty
    // array, object in place of an array, null, zero and empty string.
    const QJsonObject reply = QJsonDocument::fromJson(R"({
        "user": {"id": 7},
        "list": [{"id": 1}, 5, null, {"id": 2}],
        "empty": [],
        "notArray": {"id": 1},
        "ids": [2, 3.7, "4", true, -1.5],
        "options": ["a", 5, null, "", {"t": "x"}, "é"],
        "nothing": null,
        "zero": 0,
        "blank": ""
    })")
                                  .object();
    QVERIFY(!reply.isEmpty());

    QCOMPARE(jsonTruncated(jsonObject(reply, "user"), "id"), 7);
    // "list" is an array, so reading it as an object gives an empty object.
    QVERIFY(jsonObject(reply, "list").isEmpty());
    QVERIFY(jsonObject(reply, "missing").isEmpty());
    // Fields of a missing object read as their fallbacks.
    QCOMPARE(jsonText(jsonObject(reply, "missing"), "message"), QString());

    // Non-object elements keep their slot as empty objects, so the result's indexes line up with
    // the array's: 4 elements in, 4 out.
    const QList<QJsonObject> elements = jsonObjects(reply, "list");
    QCOMPARE(elements.size(), 4);
    QCOMPARE(jsonTruncated(elements.at(0), "id"), 1);
    QVERIFY(elements.at(1).isEmpty());
    QVERIFY(elements.at(2).isEmpty());
    QCOMPARE(jsonTruncated(elements.at(3), "id"), 2);

    // jsonIsArray holds for an empty array but not for an object or a missing key.
    QVERIFY(jsonIsArray(reply, "empty"));
    QVERIFY(jsonObjects(reply, "empty").isEmpty());
    QVERIFY(!jsonIsArray(reply, "notArray"));
    QVERIFY(jsonObjects(reply, "notArray").isEmpty());
    QVERIFY(!jsonIsArray(reply, "missing"));

    // Traced per element: 2 gives 2, 3.7 gives 3, "4" gives 0, true gives 0, and -1.5 gives -1,
    // one entry per element.
    QCOMPARE(jsonTruncatedList(reply, "ids"), (QList<int>{2, 3, 0, 0, -1}));
    QVERIFY(jsonTruncatedList(reply, "user").isEmpty());
    // Number, null, object and empty-string elements all become "", keeping their positions, and
    // the non-ASCII string is kept as is.
    QCOMPARE(jsonTextList(reply, "options"), (QStringList{"a", "", "", "", "", "é"}));
    QVERIFY(jsonTextList(reply, "empty").isEmpty());
    // A string value, even an empty one, is not read as a list.
    QVERIFY(jsonTextList(reply, "blank").isEmpty());
    QVERIFY(jsonTextList(reply, "missing").isEmpty());

    // Only a missing key or null counts as absent; 0, "" and [] are present.
    QVERIFY(jsonAbsent(reply, "missing"));
    QVERIFY(jsonAbsent(reply, "nothing"));
    QVERIFY(!jsonAbsent(reply, "zero"));
    QVERIFY(!jsonAbsent(reply, "blank"));
    QVERIFY(!jsonAbsent(reply, "empty"));
}

void JsonReadTest::recipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // A single trailing ';' is dropped, but an inner empty field is kept in place, as the next row
    // shows.
    QTest::newRow("final ;") << "a@x.fr;b@x.fr;" << QStringList{"a@x.fr", "b@x.fr"};
    QTest::newRow("inner empty") << "a@x.fr;;b@x.fr" << QStringList{"a@x.fr", "", "b@x.fr"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("one") << "a@x.fr" << QStringList{"a@x.fr"};
    QTest::newRow("two") << "a@x.fr;b@x.fr" << QStringList{"a@x.fr", "b@x.fr"};
    // Only one trailing separator is dropped, so two at the end leave one empty entry.
    QTest::newRow("only one final ; dropped") << "a@x.fr;;" << QStringList{"a@x.fr", ""};
}

void JsonReadTest::recipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QCOMPARE(splitRecipients(text), expected);
}

void JsonReadTest::groupIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QList<int>>("expected");

    const QChar semicolon(';');
    const QChar comma(',');
    QTest::newRow("3;5") << "3;5" << semicolon << QList<int>{3, 5};
    // An empty field becomes 0 and keeps its position.
    QTest::newRow("4;;9") << "4;;9" << semicolon << QList<int>{4, 0, 9};
    // A trailing separator adds no 0 entry.
    QTest::newRow("3;5;") << "3;5;" << semicolon << QList<int>{3, 5};
    QTest::newRow("empty") << "" << semicolon << QList<int>();
    QTest::newRow("4;9;12") << "4;9;12" << semicolon << QList<int>{4, 9, 12};
    QTest::newRow("4,9,12") << "4,9,12" << comma << QList<int>{4, 9, 12};
    // With the wrong separator, the whole text is one field that is not a number, giving a single
    // 0.
    QTest::newRow("other separator") << "4;9" << comma << QList<int>{0};
    // A non-numeric field gives 0 without shifting the ones after it.
    QTest::newRow("not a number") << "x;7" << semicolon << QList<int>{0, 7};
    // A value beyond 32 bits gives 0 instead of a wrapped number.
    QTest::newRow("beyond 32 bits") << "99999999999;1" << semicolon << QList<int>{0, 1};
}

void JsonReadTest::groupIds()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QList<int>, expected);

    QCOMPARE(splitGroupIds(text, separator), expected);
}

PARVOX_TEST_CLASS(JsonReadTest)
#include "tst_jsonread.moc"
