/*
 * Pulls single fields out of XML server replies and checks XML files on disk. Each getter parses
 * the whole reply again and returns the text of the first direct child of the root element that
 * has the requested tag. CheckXmlFile reports problems only through a message box and returns
 * nothing.
 */
#include "replyparser.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QMessageBox>

namespace {

QString childText(const QString &reply, const QString &name)
{
    QDomDocument document;
    // A reply that is not well-formed XML gives an empty string, the same result as a missing tag.
    if (!document.setContent(reply, false))
        return QString();
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        // Only direct children of the root element are searched, and the first match wins; deeper
        // elements with the same name are never reached.
        if (!element.isNull() && element.tagName() == name)
            return element.text();
    }
    return QString();
}

// Opens a modal box with no parent and returns only once the user closes it.
void showProblem(const QString &text)
{
    QMessageBox::information(nullptr, QStringLiteral("title"), text, QMessageBox::Ok);
}

} // namespace

QString ReplyParser::GetServer(const QString &reply) const
{
    return childText(reply, QStringLiteral("serveur"));
}

QString ReplyParser::GetState(const QString &reply) const
{
    return childText(reply, QStringLiteral("etat"));
}

QString ReplyParser::GetBeneficiary(const QString &reply) const
{
    return childText(reply, QStringLiteral("beneficiaire"));
}

void ReplyParser::CheckXmlFile(const QString &path) const
{
    // An empty path is skipped without any message.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showProblem(QStringLiteral("open error!"));
        return;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // The line and column of the first parse error are added to the message; a file that parses
    // gives no feedback at all.
    if (!document.setContent(&file, false, &error, &line, &column))
        showProblem(QStringLiteral("parse file failed at line row and column")
                    + QString::number(line) + QLatin1Char(',') + QString::number(column));
}
