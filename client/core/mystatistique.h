#pragma once


/** Sending figures of an account; nothing creates or reads it yet. */
class MyStatistique
{
public:
    MyStatistique() = default;

    int getNbEnvois() const { return nbEnvois; }
    void setNbEnvois(int value) { nbEnvois = value; }
    int getNbFichiers() const { return nbFichiers; }
    void setNbFichiers(int value) { nbFichiers = value; }
    int getNbTelechargements() const { return nbTelechargements; }
    void setNbTelechargements(int value) { nbTelechargements = value; }

private:
    int nbEnvois = 0;
    int nbFichiers = 0;
    int nbTelechargements = 0;
};
