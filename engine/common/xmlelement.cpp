#include "xmlelement.h"

#include <QXmlStreamReader>

namespace {

// Far deeper than any file the engine writes. The tree is freed by recursion,
// one level per nesting level, so the depth must not be the file's choice.
constexpr std::size_t MAX_DEPTH = 256;

} // namespace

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
            if (open.size() == MAX_DEPTH) {
                reader.raiseError(
                    QStringLiteral("elements nested deeper than %1 levels").arg(MAX_DEPTH));
                break;
            }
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
            *error = reader.hasError() ? QStringLiteral("%1 (line %2, column %3)")
                                             .arg(reader.errorString())
                                             .arg(reader.lineNumber())
                                             .arg(reader.columnNumber())
                                       : QStringLiteral("no root element");
        return false;
    }
    root = std::move(parsed);
    return true;
}
