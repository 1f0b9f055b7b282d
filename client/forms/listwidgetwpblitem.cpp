/*
 * Lays the row out as an 8-point label followed by a text-less delete button with the resource
 * icon. setText keeps the stored text and the label in step.
 */
#include "listwidgetwpblitem.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

ListWidgetWPbLItem::ListWidgetWPbLItem(const QString &text, QListWidget *parent, int type)
    : ListWidgetWitem(parent, type)
    , m_text(text)
{
    // Qualified because the item base has a font() of its own.
    QFont font = QWidget::font();
    font.setPointSize(8);
    m_label = new QLabel(text, this);
    m_label->setFont(font);
    const QIcon icon(QPixmap(QStringLiteral(":/icones/icones/delete.png")));
    m_deleteButton = new QPushButton(icon, QString(), this);
    m_layout = new QHBoxLayout(this);
    m_layout->addWidget(m_label);
    m_layout->addWidget(m_deleteButton);
}

ListWidgetWPbLItem::~ListWidgetWPbLItem() = default;

void ListWidgetWPbLItem::setText(const QString &text)
{
    m_text = text;
    m_label->setText(text);
}
