#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

/**
 * One element of a parsed XML file: its tag, attributes, the text directly
 * inside it and its child elements. Unlike QDomDocument, every text is kept,
 * whitespace-only ones included (a scrambled secret may be blanks only).
 * Comments and processing instructions are dropped.
 */
class XmlElement
{
public:
    /**
     * Parses the whole document into root. False, with root left empty, when
     * the bytes are not one well-formed document or nest elements more than
     * 256 levels deep; error then says what and where.
     */
    static bool Parse(const QByteArray &bytes, XmlElement &root, QString *error = nullptr);

    /** The attribute's value; empty when absent. */
    QString attribute(const QString &name) const { return m_attributes.value(name); }

    QString tag;
    /** The character data directly inside the element, entities resolved. */
    QString text;
    std::vector<XmlElement> children;

private:
    QHash<QString, QString> m_attributes;
};
