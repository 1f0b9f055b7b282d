/*
 * Plain value record for the user's offer. Each field is read by copy and written unchecked. By
 * default the ids, price and duration are zero and the dates are null.
 */
#pragma once

#include <QDateTime>

/**
 * The user's subscription offer; offer 1 has a monthly sending limit.
 * `idDevise`, `dateDebut`, `dureeEngagement` and `dateFin` are never filled by
 * any reply.
 */
class MyOffre
{
public:
    MyOffre() = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    int getIdDevise() const { return idDevise; }
    void setIdDevise(int value) { idDevise = value; }
    /* Monthly price as a double. The only link to a currency here is the separate idDevise field. */
    double getPrixParMois() const { return prixParMois; }
    void setPrixParMois(double value) { prixParMois = value; }
    int getIdTypeOffre() const { return idTypeOffre; }
    void setIdTypeOffre(int value) { idTypeOffre = value; }
    QDateTime getDateDebut() const { return dateDebut; }
    void setDateDebut(const QDateTime &value) { dateDebut = value; }
    int getDureeEngagement() const { return dureeEngagement; }
    void setDureeEngagement(int value) { dureeEngagement = value; }
    int getDefaultNas() const { return defaultNas; }
    void setDefaultNas(int value) { defaultNas = value; }
    QDateTime getDateFin() const { return dateFin; }
    void setDateFin(const QDateTime &value) { dateFin = value; }
    /* Kept apart from idTypeOffre and id; nothing here keeps these three consistent with each
       other. */
    int getStatus() const { return status; }
    void setStatus(int value) { status = value; }

private:
    int id = 0;
    int idDevise = 0;
    double prixParMois = 0.0;
    int idTypeOffre = 0;
    QDateTime dateDebut;
    int dureeEngagement = 0;
    int defaultNas = 0;
    QDateTime dateFin;
    int status = 0;
};
