#include "xmlelement.h"

#include <QXmlStreamReader>

bool XmlElement::Parse(const QByteArray &bytes, XmlElement &root, QString *error)
{
    XmlElement parsed;
    bool rootSeen = false;
    // Open elements, innermost last. A parent gains children only while it is
    // the innermost, so the addresses of its open ancestors never move.
    std::vector<XmlElement *> open;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlElement *element = &parsed;
            if (open.empty()) {
                rootSeen = true;
            } else {
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            element->tag = reader.name().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element->m_attributes.insert(attribute.qualifiedName().toString(),
                                             attribute.value().toString());
            open.push_back(element);
            break;
        }
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters:
            if (!open.empty())
                open.back()->text += reader.text();
            break;
        default: break;
        }
    }
    if (reader.hasError() || !rootSeen) {
        if (error)
            *error = reader.hasError() ? QStringLiteral("line %1, column %2")
                                             .arg(reader.lineNumber())
                                             .arg(reader.columnNumber())
                                       : QStringLiteral("no root element");
        return false;
    }
    root = std::move(parsed);
    return true;
}
