#include "questionsuppression.h"

#include "client/dialogs/finavecfenetre.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

bool questionSuppression(QWidget *parent, const QString &question)
{
    // On the heap: the window, and this box with it, may be deleted while it runs.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, QString(), question,
                                                QMessageBox::NoButton, parent);
    QPushButton *oui = box->addButton(QMessageBox::tr("Oui"), QMessageBox::YesRole);
    box->addButton(QMessageBox::tr("Non"), QMessageBox::NoRole);
    new FinAvecFenetre(box);
    box->exec();
    if (!box)
        return false;
    const bool accepte = box->clickedButton() == oui;
    delete box;
    return accepte;
}
