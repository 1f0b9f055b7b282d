/*
 * Implements the ownership and copy rules of the sending record, plus an empty item model. Both
 * constructors allocate fresh file and download lists, so neither pointer is null after
 * construction. The copy constructor delegates to the default one and then fills from the source.
 * Assignment frees the old file records and lists before doing the same. The model overrides
 * report no rows or columns and only invalid indexes.
 */
#include "myenvoi.h"

#include "recordlist.h"

MyEnvoi::MyEnvoi()
    : MyEnvoi(static_cast<QObject *>(nullptr))
{
}

MyEnvoi::MyEnvoi(QObject *parent)
    : QAbstractItemModel(parent)
    , listeFichiers(std::make_unique<QList<MyFichier *>>())
    , listeTelechargements(std::make_unique<QList<MyTelechargement>>())
{
}

MyEnvoi::MyEnvoi(const MyEnvoi &other)
    : MyEnvoi()
{
    // Delegating first ensures both lists exist before copyFrom appends into them.
    copyFrom(other);
}

MyEnvoi &MyEnvoi::operator=(const MyEnvoi &other)
{
    if (this == &other)
        return *this;
    // Frees the old file records before their list is replaced; otherwise the pointers held by the
    // old list would leak.
    deleteFichiers();
    listeFichiers = std::make_unique<QList<MyFichier *>>();
    listeTelechargements = std::make_unique<QList<MyTelechargement>>();
    options.clear();
    copyFrom(other);
    return *this;
}

MyEnvoi::~MyEnvoi()
{
    deleteFichiers();
}

void MyEnvoi::copyFrom(const MyEnvoi &other)
{
    idEnvoi = other.idEnvoi;
    idUser = other.idUser;
    hash = other.hash;
    date = other.date;
    statut = other.statut;
    dateExpiration = other.dateExpiration;
    sujet = other.sujet;
    message = other.message;
    listeDestinataires = other.listeDestinataires;
    // Duplicates each file record with new, so two sendings never share a record or delete it
    // twice.
    for (const MyFichier *fichier : qAsConst(*other.listeFichiers))
        listeFichiers->append(new MyFichier(*fichier));
    *listeTelechargements = *other.listeTelechargements;
    listeEvenements = other.listeEvenements;
}

void MyEnvoi::deleteFichiers()
{
    RecordList::deleteAll(*listeFichiers);
}

void MyEnvoi::setListeTelechargements(QList<MyTelechargement> *value)
{
    // Reset with the pointer already held would delete the list being kept, hence the equality
    // check.
    if (!value)
        listeTelechargements = std::make_unique<QList<MyTelechargement>>();
    else if (value != listeTelechargements.get())
        listeTelechargements.reset(value);
}

QModelIndex MyEnvoi::index(int, int, const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex MyEnvoi::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int MyEnvoi::rowCount(const QModelIndex &) const
{
    return 0;
}

int MyEnvoi::columnCount(const QModelIndex &) const
{
    return 0;
}

QVariant MyEnvoi::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return QStringLiteral("Row%1, Column%2").arg(index.row() + 1).arg(index.column() + 1);
}
