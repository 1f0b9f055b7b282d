#include "client/core/constapi.h"
#include "client/core/constapplication.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>

int main(int argc, char *argv[])
{
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(NOM_APPLICATION);
    QApplication::setOrganizationName(NOM_EDITEUR);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/parvox.png")));

    // Start-up proper (single instance, tray, sign-in) is not built yet: show
    // which service this run talks to.
    QLabel window(QObject::tr("%1\n\nService : %2").arg(TITRE_APPLICATION, URL_API));
    window.setWindowTitle(TITRE_APPLICATION);
    window.setAlignment(Qt::AlignCenter);
    window.setMargin(40);
    window.show();
    return app.exec();
}
