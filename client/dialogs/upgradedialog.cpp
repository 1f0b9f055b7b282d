/*
 * Runs the update window. The constructor fills in the version text and the site link, and the
 * download button starts an upgradethread through the borrowed DAO. While the download runs, the
 * DAO's progress and completion signals are connected to this window. When the thread finishes,
 * those connections are dropped and the button is enabled again, so a non-empty connection list
 * marks a running download.
 */
#include "upgradedialog.h"

#include "msgdialog.h"
#include "ui_upgradedialog.h"

#include "client/core/constapplication.h"
#include "client/core/daouser.h"
#include "client/core/upgradethread.h"

#include <limits>

upgradedialog::upgradedialog(DaoUser *dao, const QString &lien, int vmaj, int vmin, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui_upgradedialog>())
    , dao(dao)
    , lien(lien)
    , vmaj(vmaj)
    , vmin(vmin)
{
    ui->setupUi(this);
    // The URL is escaped because it is placed inside an HTML href attribute.
    const QString pageMisesAJour = (URL_SITE + QStringLiteral("/inscription")).toHtmlEscaped();
    ui->label_2->setText(
        QStringLiteral("<html><head/><body><p><a href=\"%1\"><span style=\" color:#666666;\">%2"
                       "</span></a></p></body></html>")
            .arg(pageMisesAJour, tr("Consulter les mises à jour")));
    ui->lblv->setText(QStringLiteral("%1.%2").arg(vmaj).arg(vmin));
    ui->progressBar->hide();
    connect(ui->pbFermer, &QPushButton::clicked, this, &upgradedialog::OnFermer);
    connect(ui->pbdownload, &QPushButton::clicked, this, &upgradedialog::OnpbDownload);
}

upgradedialog::~upgradedialog() = default;

void upgradedialog::OnFermer()
{
    close();
}

void upgradedialog::OnpbDownload()
{
    // A click does nothing when there is no DAO, when this window's download is still running, or
    // when the DAO is already downloading.
    if (!dao || !m_connexionsTelechargement.isEmpty() || dao->telechargementEnCours())
        return;
    ui->pbdownload->setEnabled(false);
    ui->progressBar->setValue(0);
    ui->progressBar->show();

    m_connexionsTelechargement << connect(dao, &DaoUser::sigProgressionTelechargement, this,
                                          &upgradedialog::Ondownload)
                               << connect(dao, &DaoUser::sigTelechargementTermine, this,
                                          &upgradedialog::OnTelechargementTermine);
    auto *thread = new upgradethread(dao, lien, nullptr); // the DAO deletes it once finished
    // The connection is tied to this window, so the slot is dropped if the window is deleted
    // before the thread ends.
    connect(thread, &QThread::finished, this, &upgradedialog::OnThreadTermine);
    thread->start(QThread::InheritPriority);
}

void upgradedialog::Ondownload(qlonglong breceived, qlonglong btotal)
{
    // In 128 bits: received x 100 must not overflow, even for absurd sizes.
    const __int128 valeur = btotal == 0 ? 0 : __int128(breceived) * 100 / btotal;
    // The bar ignores a value outside its range (a negative one when the size is unknown).
    if (valeur >= std::numeric_limits<int>::min() && valeur <= std::numeric_limits<int>::max())
        ui->progressBar->setValue(int(valeur));
    ui->progressBar->setMaximum(100);
}

void upgradedialog::OnTelechargementTermine(const QString &, const QString &erreur)
{
    // An empty error means the download succeeded, and nothing is shown.
    if (erreur.isEmpty())
        return;
    // Not exec(): the window may be deleted while the box is open.
    auto *boite = new msgdialog(erreur, this);
    boite->setWindowTitle(tr("Erreur"));
    boite->setAttribute(Qt::WA_DeleteOnClose);
    boite->setWindowModality(Qt::ApplicationModal);
    boite->show();
}

void upgradedialog::OnThreadTermine()
{
    // Disconnecting by handle removes only the download's connections and leaves the window's
    // other connections to the DAO in place.
    for (const QMetaObject::Connection &connexion : qAsConst(m_connexionsTelechargement))
        disconnect(connexion);
    m_connexionsTelechargement.clear();
    ui->pbdownload->setEnabled(true);
}
