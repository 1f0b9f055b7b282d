#include "inputdialog.h"

#include "client/core/constapplication.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char *const kCardStyle = "* { color: black; font-family: \"Open Sans\"; font-size: 7pt; }"
                               "QLabel#title_label { font-size: 14pt; }"
                               "QLabel#subtitle_label { font-family: Tahoma; font-size: 10pt; "
                               "font-weight: bold; }"
                               "QLineEdit { border: 2px solid #D8D8D8; border-radius: 3px; "
                               "font-size: 8pt; min-height: 25px; background-color: white; }"
                               "QDialog { background-color: white; }"
                               "QPushButton { border: none; border-radius: 5px; "
                               "background-color: #5AC6F2; color: white; font-size: 9pt; "
                               "min-height: 25px; }"
                               "QPushButton#cancel_button { color: black; "
                               "background-color: #D8D8D8; }";

} // namespace

InputDialog::InputDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InputDialog"));
    setWindowTitle(tr("Message %1").arg(NOM_APPLICATION));
    setStyleSheet(QString::fromUtf8(kCardStyle));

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

    connect(accept_button, &QPushButton::clicked, this, &InputDialog::on_accept_button_clicked);
    connect(cancel_button, &QPushButton::clicked, this, &InputDialog::on_cancel_button_clicked);
}

InputDialog::~InputDialog() = default;

void InputDialog::on_accept_button_clicked()
{
    accept();
}

void InputDialog::on_cancel_button_clicked()
{
    reject();
}

void InputDialog::setSubtitle(const QString &text)
{
    subtitle_label->setText(text);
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
    const QSize hint = sizeHint();
    if (hint.width() >= 0 && hint.height() >= 0)
        setFixedSize(hint);
}

void InputDialog::information(const QString &title, const QString &text, QWidget *parent)
{
    InputDialog dialog(parent);
    dialog.title_label->setText(title);
    dialog.title_label->setVisible(!title.isEmpty());
    dialog.description_label->setText(text);
    dialog.description_label->setVisible(!text.isEmpty());
    dialog.setInformationMode();
    dialog.fitToContents();
    dialog.exec();
}
