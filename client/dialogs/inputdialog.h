#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

/**
 * A white card with the logo, a large title, an optional bold subtitle, a
 * description and either a masked field with "Valider" and "Annuler" or a
 * single "Fermer" button. So far the notice form (information).
 */
class InputDialog : public QDialog
{
    Q_OBJECT

public slots:
    void on_accept_button_clicked();
    void on_cancel_button_clicked();

public:
    explicit InputDialog(QWidget *parent = nullptr);
    ~InputDialog() override;

    /** A modal notice with one "Fermer" button; `text` is rich text. */
    static void information(const QString &title, const QString &text, QWidget *parent);

    void setSubtitle(const QString &text);
    void setInformationMode();
    void fitToContents();

private:
    QLabel *h1TopLabel;
    QLabel *title_label;
    QLabel *subtitle_label;
    QLabel *description_label;
    QLineEdit *password_line_edit;
    QPushButton *accept_button;
    QPushButton *cancel_button;
};
