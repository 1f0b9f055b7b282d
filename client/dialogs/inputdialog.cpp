/*
 * Builds a card-styled prompt in code: a logo, a title, a subtitle hidden until set, a rich-text
 * description, a masked line edit, and "Valider" and "Annuler". The answer goes to the QString
 * given through setResult: the typed text on "Valider", an empty string on "Annuler". getText sets
 * up a password prompt whose default texts are replaced only by non-empty arguments. information
 * hides the input and leaves only "Fermer". Both create the dialog on the stack and run it with
 * exec.
 */
#include "inputdialog.h"

#include "cardstyle.h"

#include "client/core/constapplication.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

InputDialog::InputDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InputDialog"));
    // NOM_APPLICATION fills the %1.
    setWindowTitle(tr("Message %1").arg(NOM_APPLICATION));
    setStyleSheet(cardStyleSheet());

    auto *grid = new QGridLayout(this);
    auto *column = new QVBoxLayout;
    h1TopLabel = new QLabel(this);
    h1TopLabel->setObjectName(QStringLiteral("h1TopLabel"));
    h1TopLabel->setPixmap(QPixmap(QStringLiteral(":/icones/icones/logo2.png")));
    h1TopLabel->setAlignment(Qt::AlignCenter);
    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setWordWrap(true);
    subtitle_label = new QLabel(this);
    subtitle_label->setObjectName(QStringLiteral("subtitle_label"));
    subtitle_label->hide();
    description_label = new QLabel(this);
    description_label->setObjectName(QStringLiteral("description_label"));
    description_label->setWordWrap(true);
    description_label->setTextFormat(Qt::RichText);
    // Links in the description open outside the application.
    description_label->setOpenExternalLinks(true);
    column->addWidget(h1TopLabel);
    column->addWidget(title_label);
    column->addWidget(subtitle_label);
    column->addWidget(description_label);

    auto *answer = new QVBoxLayout;
    password_line_edit = new QLineEdit(this);
    password_line_edit->setObjectName(QStringLiteral("password_line_edit"));
    password_line_edit->setEchoMode(QLineEdit::Password);
    accept_button = new QPushButton(tr("Valider"), this);
    accept_button->setObjectName(QStringLiteral("accept_button"));
    // As the default button, "Valider" answers Enter.
    accept_button->setDefault(true);
    cancel_button = new QPushButton(tr("Annuler"), this);
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(accept_button);
    buttons->addWidget(cancel_button);
    answer->addWidget(password_line_edit);
    answer->addLayout(buttons);
    answer->addStretch();
    column->addLayout(answer);
    grid->addLayout(column, 0, 0);

    // No setupUi runs, so these slots must be connected by hand.
    connect(accept_button, &QPushButton::clicked, this, &InputDialog::on_accept_button_clicked);
    connect(cancel_button, &QPushButton::clicked, this, &InputDialog::on_cancel_button_clicked);
}

InputDialog::~InputDialog() = default;

void InputDialog::on_accept_button_clicked()
{
    // Escape calls reject() directly, not this slot pair, so the result keeps its earlier value.
    if (m_result)
        *m_result = password_line_edit->text();
    accept();
}

void InputDialog::on_cancel_button_clicked()
{
    if (m_result)
        *m_result = QString();
    reject();
}

// An empty text keeps the current title, which is how getText's defaults survive empty arguments.
void InputDialog::setTitle(const QString &text)
{
    if (!text.isEmpty())
        title_label->setText(text);
}

void InputDialog::setText(const QString &text)
{
    if (!text.isEmpty())
        description_label->setText(text);
}

void InputDialog::setEchoMode(QLineEdit::EchoMode mode)
{
    password_line_edit->setEchoMode(mode);
}

void InputDialog::setPlaceholderText(const QString &text)
{
    password_line_edit->setPlaceholderText(text);
}

// Returns the typed text, or an empty string after "Annuler" or Escape. An empty entry looks the
// same as a cancel.
QString InputDialog::getText(const QString &title, const QString &text, const QString &placeholder,
                             QLineEdit::EchoMode echoMode, const QString &subtitle, QWidget *parent)
{
    QString answer;
    InputDialog dialog(parent);
    // These defaults are set first, and setTitle and setText replace them only with non-empty
    // texts.
    dialog.title_label->setText(tr("Envoi protégé\npar un mot de passe"));
    dialog.description_label->setText(
        tr("Cet envoi est protégé par un mot de passe. Merci de le saisir ci-dessous. Si vous ne "
           "le connaissez pas merci de prendre contact avec l'émetteur de ces fichiers."));
    dialog.setTitle(title);
    dialog.setSubtitle(subtitle);
    dialog.setText(text);
    dialog.setEchoMode(echoMode);
    // `answer` lives in this frame, so it outlives the dialog's run.
    dialog.setResult(&answer);
    dialog.setPlaceholderText(placeholder);
    dialog.fitToContents();
    dialog.exec();
    return answer;
}

void InputDialog::setSubtitle(const QString &text)
{
    subtitle_label->setText(text);
    // The subtitle is shown only when it has text.
    subtitle_label->setVisible(!text.isEmpty());
}

void InputDialog::setInformationMode()
{
    password_line_edit->hide();
    cancel_button->hide();
    accept_button->setText(tr("Fermer"));
}

void InputDialog::fitToContents()
{
    // A size hint with a negative width or height is invalid, and the size is then left free.
    const QSize hint = sizeHint();
    if (hint.width() >= 0 && hint.height() >= 0)
        setFixedSize(hint);
}

void InputDialog::information(const QString &title, const QString &text, QWidget *parent)
{
    InputDialog dialog(parent);
    dialog.title_label->setText(title);
    // Unlike setTitle, an empty title here hides the label.
    dialog.title_label->setVisible(!title.isEmpty());
    dialog.description_label->setText(text);
    dialog.description_label->setVisible(!text.isEmpty());
    dialog.setInformationMode();
    dialog.fitToContents();
    dialog.exec();
}
