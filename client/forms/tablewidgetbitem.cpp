/*
 * Keeps the full text in m_texte and shows on the button an elided copy that fits its contents
 * area. The copy is recomputed on every setText, resize, font change and style change. While the
 * text is cut, the full text goes to an empty tool tip. Once the text fits again, a tool tip equal
 * to it is cleared, so a tool tip set by the row stays.
 */
#include "tablewidgetbitem.h"

#include "cellstyle.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

TableWidgetBItem::TableWidgetBItem(MyEnvoi *envoi, QWidget *parent, int type)
    : QTableWidgetItem(type)
    , QPushButton(parent)
    , envoi(envoi)
{
    // Qualified so the widget's font is set rather than the item's.
    QPushButton::setFont(CellStyle::tahoma(8));
}

TableWidgetBItem::~TableWidgetBItem() = default;

void TableWidgetBItem::setText(const QString &text)
{
    m_texte = text;
    m_ajusterTexte();
}

QString TableWidgetBItem::text() const
{
    return m_texte;
}

void TableWidgetBItem::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_ajusterTexte();
}

void TableWidgetBItem::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_ajusterTexte();
}

void TableWidgetBItem::m_ajusterTexte()
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = m_texte;
    // The style's contents rectangle leaves out frame and padding. For example, with 110 pixels of
    // contents, a longer text shows as much as fits within 110 pixels, ending in an ellipsis.
    const int place = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    const QString montre = fontMetrics().elidedText(m_texte, Qt::ElideRight, place);
    QPushButton::setText(montre);
    // The whole text in the tool tip while it is cut, unless the row set one of its own.
    if (montre != m_texte && QPushButton::toolTip().isEmpty())
        QPushButton::setToolTip(m_texte);
    else if (montre == m_texte && QPushButton::toolTip() == m_texte)
        QPushButton::setToolTip(QString());
}
