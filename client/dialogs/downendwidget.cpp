/*
 * Builds the download-end dialog in code: a success text above a centred check box and a centred
 * button. Clicking OK opens the folder given at construction when the box is ticked, then accepts
 * the dialog.
 */
#include "downendwidget.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Equal spacers on both sides of the widget keep it in the middle of the row as the row widens.
QHBoxLayout *rangeeCentree(QWidget *widget)
{
    auto *row = new QHBoxLayout;
    row->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
    return row;
}

} // namespace

DownEndWidget::DownEndWidget(const QString &dossier, QWidget *parent)
    : QDialog(parent)
{
    auto *label = new QLabel(tr("Téléchargement\nréalisé avec succès."), this);
    label->setStyleSheet(QStringLiteral("font-family: Tahoma; font-size: 14pt;"));
    label->setAlignment(Qt::AlignHCenter);
    auto *ouvrir = new QCheckBox(tr("Ouvrir le répertoire de destination"), this);
    ouvrir->setStyleSheet(QStringLiteral("font-size: 9pt"));
    ouvrir->setChecked(true);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setStyleSheet(QStringLiteral("\tborder: none;\n\tborder-radius: 5px;\n\tbackground-color: "
                                     "#5AC6F2;\n\tcolor: white;\n\tfont-size: 9pt;\n\tmin-height: "
                                     "25px;"));
    ok->setMaximumWidth(150);
    // The folder is captured by value because the constructor's argument may not outlive the
    // dialog; the check box is a child of the dialog, so it exists as long as the click can come.
    connect(ok, &QPushButton::clicked, this, [this, ouvrir, dossier] {
        if (ouvrir->isChecked())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(dossier)));
        accept();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(rangeeCentree(ouvrir));
    layout->addLayout(rangeeCentree(ok));
    layout->setSpacing(15);
}

DownEndWidget::~DownEndWidget() = default;
