/*
 * Plain value record for a language. Its four fields are read by copy and written without checks,
 * with id 0 and empty texts by default.
 */
#pragma once

#include <QString>

/** A language of the service; nothing creates or reads it yet. */
class MyLangue
{
public:
    MyLangue() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    QString getCode() const { return code; }
    void setCode(const QString &value) { code = value; }
    QString getLibelle() const { return libelle; }
    void setLibelle(const QString &value) { libelle = value; }
    /* Short label, stored apart from the full one. */
    QString getLibelleCourt() const { return libelleCourt; }
    void setLibelleCourt(const QString &value) { libelleCourt = value; }

private:
    int id = 0;
    QString code;
    QString libelle;
    QString libelleCourt;
};
