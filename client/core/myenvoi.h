#pragma once

#include "myevenement.h"
#include "myfichier.h"
#include "mytelechargement.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

/**
 * One sending made by the user: identity, dates, status, subject, message,
 * recipients, the records of its files, and the download and delivery events
 * the service reports for it.
 *
 * It derives from QAbstractItemModel but serves as a record: no view is
 * attached to it, and it answers the model operations with an empty model.
 * It stays default-constructible and copyable so that it travels by value
 * through queued signals; a copy is a new object without parent.
 *
 * The record owns its file list and the file records in it, and its download
 * list. A copy holds new copies of the file records (without their upload
 * name and password, as every MyFichier copy), never the source's pointers.
 */
class MyEnvoi : public QAbstractItemModel
{
    Q_OBJECT

public:
    MyEnvoi();
    explicit MyEnvoi(QObject *parent);
    MyEnvoi(const MyEnvoi &other);
    /** Deletes this record's file records and lists, then copies as the copy constructor. */
    MyEnvoi &operator=(const MyEnvoi &other);
    ~MyEnvoi() override;

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    /** "Row%1, Column%2" (row and column counted from 1) for the display role. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int getIdEnvoi() const { return idEnvoi; }
    void setIdEnvoi(int value) { idEnvoi = value; }
    int getIdUser() const { return idUser; }
    void setIdUser(int value) { idUser = value; }
    QString getHash() const { return hash; }
    void setHash(const QString &value) { hash = value; }
    QDateTime getDate() const { return date; }
    void setDate(const QDateTime &value) { date = value; }
    int getStatut() const { return statut; }
    void setStatut(int value) { statut = value; }
    QDateTime getDateExpiration() const { return dateExpiration; }
    void setDateExpiration(const QDateTime &value) { dateExpiration = value; }
    QString getSujet() const { return sujet; }
    void setSujet(const QString &value) { sujet = value; }
    QString getMessage() const { return message; }
    void setMessage(const QString &value) { message = value; }
    QStringList &getListeDestinataires() { return listeDestinataires; }
    const QStringList &getListeDestinataires() const { return listeDestinataires; }
    void setListeDestinataires(const QStringList &value) { listeDestinataires = value; }

    /** The file records, owned by this record: parsers append new records to it. */
    QList<MyFichier *> *getListeFichiers() const { return listeFichiers.get(); }

    /** Never null. */
    QList<MyTelechargement> *getListeTelechargements() const { return listeTelechargements.get(); }
    /**
     * Takes ownership of the list given and deletes the one it replaces
     * (unless it is the same list); null stands for a new empty list.
     */
    void setListeTelechargements(QList<MyTelechargement> *value);

    QList<MyEvenement> &getListeEvenements() { return listeEvenements; }
    const QList<MyEvenement> &getListeEvenements() const { return listeEvenements; }
    void setListeEvenements(const QList<MyEvenement> &value) { listeEvenements = value; }

    /** Further texts of the sending, filled by the details reply; copies leave it empty. */
    QStringList options;

private:
    void copyFrom(const MyEnvoi &other);
    void deleteFichiers();

    int idEnvoi = 0;
    int idUser = 0;
    QString hash;
    QDateTime date;
    int statut = 0;
    QDateTime dateExpiration;
    QString sujet;
    QString message;
    QStringList listeDestinataires;
    /** Owned, and so are the records in it. */
    std::unique_ptr<QList<MyFichier *>> listeFichiers;
    std::unique_ptr<QList<MyTelechargement>> listeTelechargements;
    QList<MyEvenement> listeEvenements;
};

Q_DECLARE_METATYPE(MyEnvoi)
