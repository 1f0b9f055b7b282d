#pragma once

#include <QString>

class QWidget;

/**
 * Asks "Oui" / "Non" before a deletion, modally over `parent`; true only for
 * "Oui". A box still open when its window goes ends as "Non".
 */
bool questionSuppression(QWidget *parent, const QString &question);
