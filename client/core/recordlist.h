#pragma once

#include <QList>
#include <QSet>

#include <memory>

/**
 * The ownership rule of every list of record pointers a DAO (or a record)
 * keeps: the owner of the list is the only owner of its records.
 *
 *  - deleteAll empties a list and deletes each of its records once, even one
 *    listed twice;
 *  - replace puts a new list in place and deletes the records of the old one
 *    that the new one does not hold; replacing a list by itself (or by a copy
 *    of itself) deletes nothing;
 *  - a list held by pointer is never null: replacing it by null gives a new
 *    empty list.
 *
 *     QList<MyDossier *> lus;
 *     for (const QJsonObject &d : jsonObjects(reply, "tab_dossiers"))
 *         lus.append(RecordReaders::lireDossier(d, "dateAjout").release());
 *     RecordList::replace(listeDossiers, lus);
 */
namespace RecordList {

template<typename T> void deleteAll(QList<T *> &list)
{
    const QList<T *> records = list;
    list.clear();
    QSet<T *> deleted;
    for (T *record : records)
        if (record && !deleted.contains(record)) {
            deleted.insert(record);
            delete record;
        }
}

template<typename T> void replace(QList<T *> &list, const QList<T *> &replacement)
{
    if (&list == &replacement)
        return;
    QList<T *> orphans;
    for (T *record : list)
        if (!replacement.contains(record))
            orphans.append(record);
    list = replacement;
    deleteAll(orphans);
}

/** Takes ownership of `replacement` (null: a new empty list) and deletes the replaced list. */
template<typename T> void replace(std::unique_ptr<QList<T *>> &list, QList<T *> *replacement)
{
    if (list.get() == replacement)
        return;
    std::unique_ptr<QList<T *>> old = std::move(list);
    list.reset(replacement ? replacement : new QList<T *>());
    if (old)
        replace(*old, *list);
}

} // namespace RecordList
