/*
 * Decodes form-style text and looks up values in a received FakeRequest. decodeFormItems decodes
 * both the query and the body, so a request's form list is filled whatever its content type.
 * Lookups return the first match, and toJson turns the whole request into the object written to
 * the request log.
 */
#include "fakerequest.h"

#include <QJsonArray>
#include <QUrl>

namespace {

QString decodeFormText(QByteArray text)
{
    // Plus becomes a blank before percent-decoding, so an encoded plus survives; e.g. "a+b%2B"
    // gives "a b+".
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

template<typename Pairs, typename Convert>
QJsonArray pairsToJson(const Pairs &pairs, Convert convert)
{
    QJsonArray array;
    for (const auto &pair : pairs)
        array.append(QJsonArray{convert(pair.first), convert(pair.second)});
    return array;
}

} // namespace

FakeItems decodeFormItems(const QByteArray &encoded)
{
    FakeItems items;
    // Empty input gives no items; without this check, split would yield one empty piece and so one
    // empty pair.
    if (encoded.isEmpty())
        return items;
    for (const QByteArray &pair : encoded.split('&')) {
        const int equals = pair.indexOf('=');
        // A piece without "=" is a name with a null value; only the first "=" splits, so "a=b=c"
        // gives name a and value "b=c".
        if (equals < 0)
            items.append({decodeFormText(pair), QString()});
        else
            items.append({decodeFormText(pair.left(equals)), decodeFormText(pair.mid(equals + 1))});
    }
    return items;
}

QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

bool FakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<QByteArray> FakeRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers)
        names << header.first.toLower();
    return names;
}

QString FakeRequest::formValue(const QString &name) const
{
    // Names match exactly, case included; the first occurrence wins and an absent name gives a
    // null QString.
    for (const auto &item : form)
        if (item.first == name)
            return item.second;
    return QString();
}

QString FakeRequest::queryValue(const QString &name) const
{
    for (const auto &item : query)
        if (item.first == name)
            return item.second;
    return QString();
}

QJsonObject FakeRequest::toJson() const
{
    // Header bytes are read as Latin-1, while the body is read as UTF-8.
    const auto latin1 = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes);
    };
    const auto text = [](const QString &value) {
        return value;
    };
    return QJsonObject{
        {"method", QString::fromLatin1(method)}, {"path", path},
        {"query", pairsToJson(query, text)},     {"headers", pairsToJson(headers, latin1)},
        {"body", QString::fromUtf8(body)},       {"form", pairsToJson(form, text)},
    };
}
