/*
 * An Item that carries one sending's date, sender, sender type and download options. Its copy
 * constructor is private, so it can only be copied through clone.
 */
#pragma once

#include "item.h"

/** One received sending; its children are its files. */
class ItemGroup : public Item
{
public:
    ItemGroup() = default;
    ~ItemGroup() override;

    Item *clone() const override;

    QDateTime date;
    QString envoyePar;
    QString typeExpediteur;
    bool noForward = false;
    bool accuseTelechargement = false;
    bool passwordDownload = false;
    QString passwordDownloadHash;
    bool deleteAfterDownload = false;

private:
    ItemGroup(const ItemGroup &other) = default;
};
