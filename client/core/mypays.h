#pragma once

#include <QString>

/**
 * A country of the contact forms. `indicatif` is the calling code as decimal
 * text (the service sends a number).
 */
class MyPays
{
public:
    MyPays() = default;

    QString getId() const { return id; }
    void setId(const QString &value) { id = value; }
    QString getLibelle() const { return libelle; }
    void setLibelle(const QString &value) { libelle = value; }
    QString getIndicatif() const { return indicatif; }
    void setIndicatif(const QString &value) { indicatif = value; }
    QString getLangue() const { return langue; }
    void setLangue(const QString &value) { langue = value; }

private:
    QString id;
    QString libelle;
    QString indicatif;
    QString langue;
};
