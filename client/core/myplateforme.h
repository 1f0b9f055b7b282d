#pragma once

#include <QString>

/** A client platform of the service; nothing creates or reads it yet. */
class MyPlateforme
{
public:
    MyPlateforme() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    QString getNom() const { return nom; }
    void setNom(const QString &value) { nom = value; }
    QString getVersion() const { return version; }
    void setVersion(const QString &value) { version = value; }
    QString getUrl() const { return url; }
    void setUrl(const QString &value) { url = value; }

private:
    int id = 0;
    QString nom;
    QString version;
    QString url;
};
