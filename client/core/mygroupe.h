#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

/**
 * A named group of contacts. Default-constructible and copyable (a copy carries
 * every field): it travels by value and by pointer through queued signals.
 */
class MyGroupe
{
public:
    MyGroupe() = default;

    int getIdGroupe() const { return idGroupe; }
    void setIdGroupe(int value) { idGroupe = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    QString getHash() const { return hash; }
    void setHash(const QString &value) { hash = value; }
    QString getLibelle() const { return libelle; }
    void setLibelle(const QString &value) { libelle = value; }
    QDateTime getDateAjout() const { return dateAjout; }
    void setDateAjout(const QDateTime &value) { dateAjout = value; }
    int getNbCredit() const { return nbCredit; }
    void setNbCredit(int value) { nbCredit = value; }

private:
    int idGroupe = 0;
    int idUser = 0;
    QString hash;
    QString libelle;
    QDateTime dateAjout;
    int nbCredit = 0;
};

Q_DECLARE_METATYPE(MyGroupe)
Q_DECLARE_METATYPE(MyGroupe *)
