#pragma once

#include <QString>

/**
 * Reads single values out of the backup service's server-check reply: an
 * XML document whose root element, of any name, holds the elements
 * "serveur", "etat" and "beneficiaire". Only the root's direct children are
 * looked at, by exact name; the first one wins. A reply that is not XML, is
 * empty or lacks the element gives an empty text. Keeps no state.
 */
class ReplyParser
{
public:
    QString GetServer(const QString &reply) const;
    QString GetState(const QString &reply) const;
    QString GetBeneficiary(const QString &reply) const;

    /**
     * Tells the user, in a message box titled "title", when the file cannot be
     * opened ("open error!") or parsed (with the line and column of the
     * error). An empty path or a file that parses shows nothing. GUI thread.
     */
    void CheckXmlFile(const QString &path) const;
};
