/*
 * Implements the typed readers declared in jsonread.h. Each one looks the key up with
 * QJsonObject::value, checks that the value has the JSON type it accepts, and returns the kind's
 * fallback for any other type or a missing key. The numeric readers share fitsInt, so no double
 * outside int's range is ever converted. truncatedValue serves both single ids and id arrays, and
 * dateOrNull turns a failed date parse into a null date-time. The list readers map each array
 * element by the same rules as the single readers, and the two split functions cut one text and
 * drop only a trailing empty piece.
 */
#include "jsonread.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// QDateTime::fromString reads this layout as local time; a text in any other layout, such as
// "2021-03-01T10:00:00", fails to parse.
const QString kServiceDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The bounds are inclusive, and both are exact doubles, so 2147483647.0 fits and 2147483648.0 does
// not. NaN fails both comparisons and so never fits.
bool fitsInt(double value)
{
    return value >= double(std::numeric_limits<int>::min())
        && value <= double(std::numeric_limits<int>::max());
}

// Truncates before the range check, so -2147483648.9 becomes -2147483648 and fits, while 3e9 gives
// 0.
int truncatedValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double truncated = std::trunc(value.toDouble());
    return fitsInt(truncated) ? int(truncated) : 0;
}

QDateTime dateOrNull(const QDateTime &date)
{
    return date.isValid() ? date : QDateTime();
}

} // namespace

QString jsonText(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

int jsonInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // fitsInt first: the conversion of a double outside int's range is undefined.
    if (!fitsInt(number) || std::trunc(number) != number)
        return 0;
    return int(number);
}

int jsonTruncated(const QJsonObject &object, const QString &key)
{
    return truncatedValue(object.value(key));
}

double jsonReal(const QJsonObject &object, const QString &key)
{
    return object.value(key).toDouble();
}

float jsonShortReal(const QJsonObject &object, const QString &key)
{
    const double number = object.value(key).toDouble();
    // Written as a negated <= so that NaN, for which every comparison is false, also gives 0; 1e39
    // is beyond FLT_MAX and gives 0 too.
    if (!(std::fabs(number) <= double(FLT_MAX)))
        return 0.0f;
    return float(number);
}

bool jsonFlag(const QJsonObject &object, const QString &key)
{
    return object.value(key).toBool();
}

QDateTime jsonDate(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return QDateTime();
    // A malformed text parses to an invalid date-time, which dateOrNull replaces with a
    // default-constructed, null one.
    return dateOrNull(QDateTime::fromString(value.toString(), kServiceDateFormat));
}

QDateTime jsonTextDate(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return QDateTime();
    return dateOrNull(QDateTime::fromString(value.toString(), Qt::TextDate));
}

QString jsonIntegerText(const QJsonObject &object, const QString &key)
{
    return QString::number(jsonInteger(object, key));
}

bool jsonAbsent(const QJsonObject &object, const QString &key)
{
    // A missing key reads as undefined and an explicit null as null, so both give true; false, 0
    // and "" give false.
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull();
}

QJsonObject jsonObject(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject();
}

bool jsonIsArray(const QJsonObject &object, const QString &key)
{
    return object.value(key).isArray();
}

QList<QJsonObject> jsonObjects(const QJsonObject &object, const QString &key)
{
    QList<QJsonObject> objects;
    // toArray on a value that is not an array gives an empty array, so the loop adds nothing and
    // the list stays empty.
    const QJsonArray array = object.value(key).toArray();
    objects.reserve(array.size());
    for (const QJsonValue &element : array)
        objects.append(element.toObject());
    return objects;
}

QList<int> jsonTruncatedList(const QJsonObject &object, const QString &key)
{
    QList<int> numbers;
    const QJsonArray array = object.value(key).toArray();
    numbers.reserve(array.size());
    for (const QJsonValue &element : array)
        numbers.append(truncatedValue(element));
    return numbers;
}

QStringList jsonTextList(const QJsonObject &object, const QString &key)
{
    QStringList texts;
    const QJsonArray array = object.value(key).toArray();
    texts.reserve(array.size());
    for (const QJsonValue &element : array)
        texts.append(element.isString() ? element.toString() : QString());
    return texts;
}

QStringList splitRecipients(const QString &text)
{
    QStringList pieces = text.split(QLatin1Char(';'));
    // QString::split returns at least one piece, so last() always has an element: "" splits into
    // one empty piece, which is removed here, giving no address.
    if (pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

QList<int> splitGroupIds(const QString &text, QChar separator)
{
    QList<int> ids;
    if (text.isEmpty())
        return ids;
    QStringList pieces = text.split(separator);
    if (pieces.last().isEmpty())
        pieces.removeLast();
    ids.reserve(pieces.size());
    for (const QString &piece : qAsConst(pieces))
        ids.append(piece.toInt());
    return ids;
}
