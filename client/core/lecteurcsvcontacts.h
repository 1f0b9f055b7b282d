#pragma once

#include "mycontact.h"

#include <QByteArray>
#include <QList>
#include <QString>

/**
 * Reads a CSV file of contacts: one contact a line, fields separated by ";"
 * in the order company, last name, first name, e-mail address, mobile number.
 *
 * Lines are read whole, a carriage return before the line feed dropped, a
 * leading UTF-8 byte-order mark dropped. The first four fields each need
 * their ";"; the mobile number runs to the next ";" or the line's end and is
 * trimmed with its inner blanks reduced to one; the other fields are kept as
 * they are, each decoded from UTF-8 up to a NUL. There is no quoting. Empty
 * lines, lines short of four ";" and lines that are not valid UTF-8 add no
 * contact: their numbers (from 1) are reported, the other lines are read.
 */
class LecteurCsvContacts
{
public:
    struct Resultat
    {
        /** False when the file could not be opened; nothing was read then. */
        bool ouvert = false;
        QList<MyContact> contacts;
        QList<int> lignesIgnorees;
    };

    /** Reads the file at `chemin`; every contact gets `idGroupes`. */
    static Resultat lireFichier(const QString &chemin, const QList<int> &idGroupes);
    /** The same on the bytes of a file. */
    static Resultat lire(const QByteArray &donnees, const QList<int> &idGroupes);
};
