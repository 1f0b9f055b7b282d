#include "mainwindow.h"

#include "client/core/constapplication.h"
#include "client/core/daouser.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/recordmetatypes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QStringList &argumentsProcessus()
{
    static QStringList arguments;
    return arguments;
}

QStringList commandLine()
{
    return argumentsProcessus().isEmpty() ? QCoreApplication::arguments() : argumentsProcessus();
}

// The file arguments of the command line: none for a start at log-on ("-auto"
// alone), never "-auto" or an empty argument, always absolute.
QStringList fileArguments()
{
    const QStringList parameters = commandLine().mid(1);
    QStringList files;
    if (parameters.size() == 1 && parameters.first() == QLatin1String("-auto"))
        return files;
    for (const QString &argument : parameters)
        if (!argument.isEmpty() && argument != QLatin1String("-auto"))
            files << QFileInfo(argument).absoluteFilePath();
    return files;
}

} // namespace

void MainWindow::setArgumentsProcessus(const QStringList &arguments)
{
    argumentsProcessus() = arguments;
}

MainWindow::MainWindow(QWidget *parent, MyUser *user, DaoUser *daoUser,
                       QNetworkAccessManager *manager)
    : QMainWindow(parent)
    , user(user)
    , listeFichiersEnvoi(std::make_unique<std::vector<MyFichier *>>())
    , manager(manager)
    , daoUser(daoUser)
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    libelleoffre = new QLabel(central);
    libelleoffre->setObjectName(QStringLiteral("libelleoffre"));
    layout->addWidget(libelleoffre);
    m_tableEnvoi = new QTableWidget(0, 2, central);
    m_tableEnvoi->setObjectName(QStringLiteral("tableEnvoi"));
    m_tableEnvoi->setHorizontalHeaderLabels({tr("Fichier"), tr("Taille")});
    m_tableEnvoi->horizontalHeader()->setStretchLastSection(true);
    m_tableEnvoi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_tableEnvoi);
    setCentralWidget(central);
    resize(900, 600);

    init_data_page_global();
    setWindowTitle(QStringLiteral("%1 %2.%3").arg(NOM_APPLICATION).arg(2).arg(2));
}

MainWindow::~MainWindow()
{
    for (MyFichier *fichier : *listeFichiersEnvoi)
        delete fichier;
}

void MainWindow::init_data_page_global()
{
    registerRecordMetaTypes();
    if (user)
        libelleoffre->setText(user->getEmail());
    if (daoUser) {
        daoUser->setMainWindow(this);
        daoUser->transmettreToken();
    }
    OnMessage(fileArguments());
}

void MainWindow::init_data_page_reception() { }

void MainWindow::transmettreTokenAuxDaos() { }

void MainWindow::OnListeContactsUpdated() { }

void MainWindow::OnContactSupprime(bool, long) { }

void MainWindow::OnGroupeSelected(int, int) { }

void MainWindow::OnRefreshEnvois(MyEnvoi *) { }

void MainWindow::OnReponseSuppressionEnvoi(bool, long) { }

void MainWindow::OnGroupAdded(MyGroupe *) { }

void MainWindow::OnGroupRenamed(MyGroupe *) { }

void MainWindow::OnGroupeSupprime(bool, long) { }

void MainWindow::OnRefreshMesFichiers(long iddossier)
{
    m_dossierAffiche = iddossier;
}

void MainWindow::OnMessage(QStringList filenames)
{
    for (const QString &path : filenames) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            continue;
        const bool known = std::any_of(listeFichiersEnvoi->begin(), listeFichiersEnvoi->end(),
                                       [&](MyFichier *f) { return f->getNomInterne() == path; });
        if (known)
            continue;
        auto *fichier = new MyFichier;
        if (user) {
            fichier->setIdUser(user->getId());
            fichier->setHash(user->getHash());
        }
        fichier->setNomInterne(path);
        fichier->setNom(info.fileName());
        fichier->setTaille(info.size() / 1024.0);
        listeFichiersEnvoi->push_back(fichier);

        m_tableEnvoi->insertRow(0);
        m_tableEnvoi->setItem(0, 0, new QTableWidgetItem(fichier->getNom()));
        m_tableEnvoi->setItem(
            0, 1, new QTableWidgetItem(tr("%1 Ko").arg(fichier->getTaille(), 0, 'f', 2)));
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closeAllowed) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
}
