/*
 * Flattens a RemoteMaps into sorted text lines for whole-state comparison in tests. Each map entry
 * becomes "name key=value", and remote folders are added only on request.
 */
#pragma once

#include "engine/tools/remotemaps.h"

#include <QString>
#include <QStringList>

/** Every entry of a back-end's remote maps as "map key=value" (and, on request,
 *  "remoteFolders folder"), sorted. */
inline QStringList dumpRemoteMaps(const RemoteMaps &c, bool withFolders)
{
    QStringList lines;
    /* Generic over the container, it relies on Qt-style iterators with key() and value(). */
    auto add = [&lines](const QString &map, const auto &container) {
        for (auto it = container.cbegin(); it != container.cend(); ++it)
            lines << QStringLiteral("%1 %2=%3").arg(map, it.key()).arg(it.value());
    };
    add(QStringLiteral("versionPaths"), c.versionPaths);
    add(QStringLiteral("versionStamps"), c.versionStamps);
    add(QStringLiteral("objectStamps"), c.objectStamps);
    add(QStringLiteral("objectDates"), c.objectDates);
    add(QStringLiteral("objectSizes"), c.objectSizes);
    add(QStringLiteral("signFiles"), c.signFiles);
    add(QStringLiteral("versionSigns"), c.versionSigns);
    add(QStringLiteral("deltaFiles"), c.deltaFiles);
    add(QStringLiteral("deltaTargets"), c.deltaTargets);
    add(QStringLiteral("deltaBases"), c.deltaBases);
    if (withFolders)
        for (const QString &folder : c.remoteFolders)
            lines << QStringLiteral("remoteFolders ") + folder;
    /* The sort is over the whole text, so lines are grouped by map name in alphabetical order, not
       in the order they were added. */
    lines.sort();
    return lines;
}
