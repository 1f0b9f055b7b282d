#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

/** Named parameters of a service request, in the order they are sent. */
using ServiceParameters = QList<QPair<QString, QString>>;

/**
 * Encodes parameters as "name=value" pairs joined by "&", for a form body or
 * a URL query. Values are UTF-8 and percent-encoded; a blank becomes "%20",
 * and "+", "%", "&" and "=" are always escaped, so a standard form decoder on
 * the server reads back exactly the text that was given. Numbers go as
 * decimal text (QString::number).
 */
QByteArray encodeServiceParameters(const ServiceParameters &parameters);
