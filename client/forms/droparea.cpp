/*
 * Accepts every drag over the send list and reports entering and leaving through changed(). A drop
 * turns each existing local path into work for the main window: a folder is passed on as a path
 * and a name, and a file becomes a new MyFichier record carrying the logged-in user's id and hash.
 * After every drop the rows are resized and the window checks free space.
 */
#include "droparea.h"

#include "client/core/daowindow.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

DropArea::DropArea(QWidget *window, QWidget *parent)
    : QTableWidget(parent)
    , m_window(window)
{
}

DropArea::~DropArea() = default;

void DropArea::clear()
{
    emit changed(nullptr);
}

void DropArea::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
    emit changed(event->mimeData());
}

void DropArea::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent *event)
{
    emit changed(nullptr);
    event->accept();
}

void DropArea::dropEvent(QDropEvent *event)
{
    // If the window is not a DaoWindow, nothing is added, but the drop is still accepted.
    auto *window = qobject_cast<DaoWindow *>(m_window);
    if (window && event->mimeData()) {
        const MyUser *user = window->getUser();
        for (const QUrl &url : event->mimeData()->urls()) {
            const QString path = url.toLocalFile();
            const QFileInfo info(path);
            // A URL that names no local file would make a record of nothing.
            if (path.isEmpty() || !info.exists())
                continue;
            if (info.isDir()) {
                window->ajouterDossierEnvoi(path, QDir(path).dirName());
                continue;
            }
            auto *fichier = new MyFichier;
            // With no logged-in user, the record gets id 0 and an empty hash.
            fichier->setIdUser(user ? user->getId() : 0);
            fichier->setNomInterne(path);
            fichier->setNom(info.fileName());
            fichier->setHash(user ? user->getHash() : QString());
            // The size is in kilobytes: a 3072-byte file gives 3.0.
            fichier->setTaille(double(info.size()) / 1024);
            fichier->setIdDossier(0);
            window->ajouterFichierEnvoi(fichier, true);
        }
    }
    resizeRowsToContents();
    event->acceptProposedAction();
    if (window)
        window->verifierEspaceLibre();
}
