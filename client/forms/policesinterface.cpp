/*
 * Registers the bundled fonts with the font database, logging each one that fails to load, then
 * makes Tahoma at the point size the layouts assume the application font.
 */
#include "policesinterface.h"

#include "logging.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace {

void enregistrerPolices()
{
    for (const char *police :
         {":/fonts/OpenSans/OpenSans-Regular.ttf", ":/fonts/OpenSans/OpenSans-Bold.ttf",
          ":/fonts/Tahoma/Tahoma-Regular.ttf", ":/fonts/Tahoma/Tahoma-Bold.ttf"}) {
        // addApplicationFont returns -1 on failure. A failed font is only logged, and the
        // remaining fonts are still tried.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(police)) < 0)
            qCWarning(lcForms) << "font not registered:" << police;
    }
}

} // namespace

namespace PolicesInterface {

void installer()
{
    enregistrerPolices();
    QFont police(QStringLiteral("Tahoma"));
    police.setPointSizeF(taillePoints);
    QApplication::setFont(police);
}

} // namespace PolicesInterface
