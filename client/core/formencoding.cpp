#include "formencoding.h"

#include <QUrl>

namespace {

// Characters left as they are besides the unreserved ones. "+" is not among
// them: a form decoder would read it as a blank.
const QByteArray kLeftAsIs = QByteArrayLiteral("!$'()*,/:;?@[]");

QByteArray encodeText(const QString &text)
{
    return QUrl::toPercentEncoding(text, kLeftAsIs);
}

} // namespace

QByteArray encodeServiceParameters(const ServiceParameters &parameters)
{
    QByteArray encoded;
    for (const auto &parameter : parameters) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += encodeText(parameter.first);
        encoded += '=';
        encoded += encodeText(parameter.second);
    }
    return encoded;
}
