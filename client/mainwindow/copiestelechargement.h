#pragma once

#include <QHash>
#include <QList>

#include <memory>
#include <vector>

class Item;
class ItemGroup;

/**
 * Detached copies of received files for one download run: each sending
 * involved is cloned once with all its files, so the run keeps working while
 * the model replaces or deletes its own nodes. What the run accepts (a key, a
 * password) is written on the copies only.
 */
class CopiesTelechargement
{
public:
    /** Copies the sendings of these file nodes; the list of copies keeps their order. */
    explicit CopiesTelechargement(const QList<Item *> &originaux);
    ~CopiesTelechargement();

    CopiesTelechargement(const CopiesTelechargement &) = delete;
    CopiesTelechargement &operator=(const CopiesTelechargement &) = delete;

    /** The copies of the given files, in their order. */
    const QList<Item *> &fichiers() const { return m_fichiers; }
    /** The sending a copied file belongs to; null for a file without one. */
    static ItemGroup *envoiDe(const Item *fichier);
    /** The model's node a copy was made from. */
    Item *original(const Item *copie) const { return m_originaux.value(copie); }

private:
    std::vector<std::unique_ptr<Item>> m_racines; // the copied sendings (or lone files)
    QList<Item *> m_fichiers;                     // owned by m_racines
    QHash<const Item *, Item *> m_originaux;      // copy -> the model's node (not owned)
};
