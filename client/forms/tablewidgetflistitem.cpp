/*
 * Builds a file row: a 230-pixel name label, a size label whose text CellStyle::texteTaille makes
 * from the size in kilobytes, a stretch, then CellStyle's delete button, all in a 22-pixel-high
 * row. Every part uses CellStyle::styleN. setName updates the stored name and the label together,
 * while the size text stays as it was at construction.
 */
#include "tablewidgetflistitem.h"

#include "cellstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TableWidgetFListItem::TableWidgetFListItem(MyFichier *fichier, const QString &name, double sizeKo,
                                           QWidget *parent, Qt::WindowFlags flags, int type)
    : TableWidgetWItem(parent, flags, type)
    , m_fichier(fichier)
    , m_name(name)
    , m_size(sizeKo)
{
    const QFont font = CellStyle::tahoma(8);
    m_nameLabel = new QLabel(name, this);
    m_nameLabel->setFont(font);
    m_nameLabel->setFixedWidth(230);
    m_nameLabel->setStyleSheet(CellStyle::styleN);
    // The text is kept in m_sizeText so it matches what the label shows.
    m_sizeText = CellStyle::texteTaille(m_size);
    m_sizeLabel = new QLabel(m_sizeText, this);
    m_sizeLabel->setFont(font);
    m_sizeLabel->setStyleSheet(CellStyle::styleN);
    m_deleteButton = CellStyle::deleteButton(this);
    m_layout = CellStyle::rowLayout(this, 2, 1, 24, 1);
    m_layout->addWidget(m_nameLabel);
    m_layout->addWidget(m_sizeLabel);
    m_layout->addStretch();
    m_layout->addWidget(m_deleteButton);
    setFixedHeight(22);
    setStyleSheet(CellStyle::styleN);
}

TableWidgetFListItem::~TableWidgetFListItem() = default;

void TableWidgetFListItem::setName(const QString &name)
{
    m_name = name;
    m_nameLabel->setText(name);
}
