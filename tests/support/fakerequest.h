#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

using FakeItems = QList<QPair<QString, QString>>;
using FakeHeaders = QList<QPair<QByteArray, QByteArray>>;

/** One request as the fake service received it. */
struct FakeRequest
{
    QByteArray method;
    QString path;        ///< decoded path, without the query
    QByteArray rawQuery; ///< the query exactly as sent
    FakeItems query;     ///< query items in order, decoded like a form
    FakeHeaders headers; ///< in the order they arrived, names as sent
    QByteArray body;     ///< raw body bytes
    FakeItems form;      ///< body read as a form ("+" as a blank), in order

    /** First header of that name (case-insensitive); null when absent. */
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    /** Names of the headers, lower-cased, in the order they arrived. */
    QList<QByteArray> headerNames() const;
    QString formValue(const QString &name) const;
    QString queryValue(const QString &name) const;

    /** One log line: method, path, query, headers, body, form. */
    QJsonObject toJson() const;
};

/** Decodes "a=b&c=d" the way a standard form decoder does ("+" is a blank). */
FakeItems decodeFormItems(const QByteArray &encoded);
