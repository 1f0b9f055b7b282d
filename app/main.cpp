/*
 * Starts the client: Qt settings first, then a single-instance application, then the module. Its
 * initialisation decides whether the event loop runs.
 */
#include "applicationmodule.h"
#include "environnementqt.h"

#include "client/core/constapplication.h"
#include "client/dialogs/msgboxhost.h"
#include "platform/qtsolutions/qtsingleapplication.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    sansPiloteOpenGL();
    resolutionDesFormulaires();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QtSingleApplication application(NOM_APPLICATION, argc, argv);
    if (application.devicePixelRatio() > 1.0)
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setQuitOnLastWindowClosed(false);
    MsgBoxHost::install();

    ApplicationModule module(application.channel(), QApplication::arguments(),
                             QApplication::applicationDirPath());
    QObject::connect(&application, &QApplication::aboutToQuit, &module,
                     &ApplicationModule::cleanupApplication);

    // The result is 0 after a quit or a normal loop, and -1 when start-up stopped.
    int result = -1;
    if (module.initApplication())
        result = module.quitRequested() ? 0 : QApplication::exec();
    else if (module.quitRequested())
        result = 0;
    // Also runs when aboutToQuit already ran it, since a second run deletes nothing.
    module.cleanupApplication();
    return result;
}
