#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;

/**
 * The client's larger modal message box, for texts of many lines (files
 * refused for lack of space, recipients without a mobile number): an
 * attention icon, the text in a 480-pixel-wide label that scrolls, and a
 * "Fermer" button. The box is fixed at 600 x 300 and has no title of its own.
 *
 *     MsgDialog box(tr("Vérifiez que ces destinataires ..."), this);
 *     box.appendText(noms.join("\n"));
 *     box.exec();
 *
 * Not to be confused with msgdialog (msgdialog.h), the small box of fixed text.
 */
class MsgDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MsgDialog(const QString &texte, QWidget *parent = nullptr);
    ~MsgDialog() override;

    /** Adds `texte` after the text shown; the label grows and the area scrolls. */
    void appendText(const QString &texte);
    /** Replaces the text shown. */
    void setText(const QString &texte);

private:
    // Children of the dialog.
    QScrollArea *scrollArea;
    QLabel *lblIcone;
    QLabel *lblTexte;
    QPushButton *pbFermer;
};
