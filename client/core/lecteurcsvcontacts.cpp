/*
 * Turns the bytes of a contacts CSV into MyContact records. lireFichier reads the whole file and
 * hands it to lire, which strips a UTF-8 byte-order mark and cuts the data on line feeds. For each
 * line, lire drops a trailing carriage return, rejects empty or invalid UTF-8 lines, and lets
 * lireLigne split out the five fields. Every accepted contact gets the same group ids, and every
 * rejected line is recorded by its number counted from 1.
 */
#include "lecteurcsvcontacts.h"

#include <QFile>
#include <QTextCodec>

namespace {

// Decoding stops at the first NUL byte, so "ab\0cd" gives "ab".
QString champ(const QByteArray &octets)
{
    const int nul = octets.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? octets : octets.left(nul));
}

// Decodes only to count errors: a line passes when no invalid sequence was met and no multi-byte
// sequence is left incomplete at its end.
bool utf8Valide(const QByteArray &octets)
{
    QTextCodec::ConverterState etat;
    QTextCodec::codecForName("UTF-8")->toUnicode(octets.constData(), octets.size(), &etat);
    return etat.invalidChars == 0 && etat.remainingChars == 0;
}

// The contact of one line, or false when the line has fewer than four ";".
bool lireLigne(const QByteArray &ligne, MyContact &contact)
{
    QList<QByteArray> champs;
    int debut = 0;
    for (int i = 0; i < 4; ++i) {
        const int fin = ligne.indexOf(';', debut);
        if (fin < 0)
            return false;
        champs << ligne.mid(debut, fin - debut);
        debut = fin + 1;
    }
    // The mobile number ends at a further ";" if there is one, so "S;N;P;e;06 12;x" gives "06 12"
    // and ignores the extra field.
    const int fin = ligne.indexOf(';', debut);
    const QByteArray mobile = fin < 0 ? ligne.mid(debut) : ligne.mid(debut, fin - debut);
    contact.setSociete(champ(champs.at(0)));
    contact.setNom(champ(champs.at(1)));
    contact.setPrenom(champ(champs.at(2)));
    contact.setEmail(champ(champs.at(3)));
    contact.setPortable(champ(mobile).simplified());
    return true;
}

} // namespace

LecteurCsvContacts::Resultat LecteurCsvContacts::lireFichier(const QString &chemin,
                                                             const QList<int> &idGroupes)
{
    QFile fichier(chemin);
    // Returns a default Resultat, whose ouvert is false.
    if (chemin.isEmpty() || !fichier.open(QIODevice::ReadOnly))
        return {};
    return lire(fichier.readAll(), idGroupes);
}

LecteurCsvContacts::Resultat LecteurCsvContacts::lire(const QByteArray &donnees,
                                                      const QList<int> &idGroupes)
{
    Resultat resultat;
    resultat.ouvert = true;
    QByteArray texte = donnees;
    if (texte.startsWith("\xEF\xBB\xBF"))
        texte.remove(0, 3);
    QList<QByteArray> lignes = texte.split('\n');
    if (!lignes.isEmpty() && lignes.last().isEmpty())
        lignes.removeLast(); // what follows the last line feed is the end of the file
    for (int i = 0; i < lignes.size(); ++i) {
        QByteArray ligne = lignes.at(i);
        if (ligne.endsWith('\r'))
            ligne.chop(1);
        MyContact contact;
        if (ligne.isEmpty() || !utf8Valide(ligne) || !lireLigne(ligne, contact)) {
            resultat.lignesIgnorees << i + 1;
            continue;
        }
        contact.setListeIdGroupes(idGroupes);
        resultat.contacts << contact;
    }
    return resultat;
}
