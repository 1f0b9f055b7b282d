#pragma once

#include <QJsonObject>

class Item;
class ItemGroup;

/**
 * The readers of the received-files replies ("/listDownload",
 * "/listDownloadInvite"), beside the tree's nodes: one function per object
 * shape, each naming the keys it reads through jsonread.h. A reader returns a
 * new node for the caller to hang into its tree, which then owns it.
 */
namespace ItemReaders {

/** One file of a sending ("lesFichiers" element). */
Item *lireFichier(const QJsonObject &object);
/** One sending ("tab_send" element) with its files as children. */
ItemGroup *lireEnvoi(const QJsonObject &object);

} // namespace ItemReaders
