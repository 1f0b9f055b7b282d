/*
 * Sets up what Qt reads at start-up: two environment variables, each left alone when the user set
 * it, and a French default locale with Qt's French catalogue.
 */
#include "environnementqt.h"

#include "logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void sansPiloteOpenGL()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void resolutionDesFormulaires()
{
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
}

std::unique_ptr<QTranslator> installerFrancais()
{
    QLocale francais(QLocale::French, QLocale::France);
    // Locale-formatted numbers print with no thousands separator, for example 12345 rather than 12
    // 345.
    francais.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(francais);

    auto traduction = std::make_unique<QTranslator>();
    const QString dossier = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // If the catalogue fails to load, only a warning is logged, and the translator is still
    // returned uninstalled.
    if (traduction->load(QStringLiteral("qtbase_fr"), dossier))
        QCoreApplication::installTranslator(traduction.get());
    else
        qCWarning(lcApp) << "no French catalogue of Qt in" << dossier
                         << "(package qttranslations5-l10n): Qt's dialogs stay in English";
    return traduction;
}
