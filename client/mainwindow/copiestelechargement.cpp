/*
 * For each given file, clones its parent sending once and takes the clone's child at the same
 * position as the copy. A file with no sending, or not found among its sending's children, is
 * cloned alone. Each copy is mapped to its original, and envoiDe reads a copy's parent.
 */
#include "copiestelechargement.h"

#include "client/transfer/item.h"
#include "client/transfer/itemgroup.h"

CopiesTelechargement::CopiesTelechargement(const QList<Item *> &originaux)
{
    QHash<const Item *, Item *> copiesEnvois;
    for (Item *original : originaux) {
        if (!original)
            continue;
        Item *copie = nullptr;
        if (auto *envoi = dynamic_cast<ItemGroup *>(original->parent)) {
            Item *&copieEnvoi = copiesEnvois[envoi];
            if (!copieEnvoi) {
                m_racines.emplace_back(envoi->clone());
                copieEnvoi = m_racines.back().get();
                // Cleared so that the root copy never points back into the model's tree.
                copieEnvoi->parent = nullptr;
            }
            const int rang = envoi->enfants.indexOf(original);
            copie = rang >= 0 ? copieEnvoi->enfants.value(rang) : nullptr;
        }
        if (!copie) {
            m_racines.emplace_back(original->clone());
            copie = m_racines.back().get();
            copie->parent = nullptr;
        }
        m_fichiers.append(copie);
        m_originaux.insert(copie, original);
    }
}

CopiesTelechargement::~CopiesTelechargement() = default;

ItemGroup *CopiesTelechargement::envoiDe(const Item *fichier)
{
    return fichier ? dynamic_cast<ItemGroup *>(fichier->parent) : nullptr;
}
