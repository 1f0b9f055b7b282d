#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QString>

class QLabel;
class QPushButton;

/**
 * A white card with the logo, a large title, an optional bold subtitle, a
 * description and either a masked field with "Valider" and "Annuler" or a
 * single "Fermer" button: a notice (information) or a prompt (getText).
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

    /**
     * A modal prompt; returns the typed text on "Valider" (maybe empty), an
     * empty text on "Annuler", Escape or the close button. Empty title or
     * text keep the password prompt's own.
     */
    static QString getText(const QString &title, const QString &text, const QString &placeholder,
                           QLineEdit::EchoMode echoMode, const QString &subtitle, QWidget *parent);

    void setTitle(const QString &text);
    void setText(const QString &text);
    void setEchoMode(QLineEdit::EchoMode mode);
    void setPlaceholderText(const QString &text);
    /** Where the buttons write the answer; not owned, null for none. */
    void setResult(QString *result) { m_result = result; }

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
    QString *m_result = nullptr; // the running getText's answer; not owned
};
