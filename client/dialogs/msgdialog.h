#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_msgDialog;

/**
 * The client's small modal message box: an attention icon, a centred,
 * word-wrapped message of fixed size (a longer text is cut at the bottom) and
 * a "Fermer" button, which rejects the box.
 *
 * The caller sets the title ("Erreur" for errors; "Dialog" otherwise) and
 * runs it:
 *
 *     msgdialog box(tr("Erreur lors de l'upload"), this);
 *     box.setWindowTitle(tr("Erreur"));
 *     box.exec();
 *
 * Not to be confused with MsgDialog (msgdialogscroll.h), the larger box whose
 * text scrolls.
 */
class msgdialog : public QDialog
{
    Q_OBJECT

public:
    explicit msgdialog(const QString &texte, QWidget *parent = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    ~msgdialog() override;

    /** How the message reads; service texts are shown as plain text. */
    void setTextFormat(Qt::TextFormat format);

public slots:
    /** Closes the box; a running exec() returns QDialog::Rejected. */
    void OnFermer();

private:
    std::unique_ptr<Ui_msgDialog> ui;
    QString message;
};
