#pragma once

#include <QPushButton>
#include <QTableWidgetItem>

class MyEnvoi;

/**
 * A table item that is also a push button: a clickable cell of a sending row.
 * Its text is the button's; the item part keeps a text of its own. A text wider than
 * the cell shows cut with an ellipsis, and whole in the tool tip.
 */
class TableWidgetBItem : public QTableWidgetItem, public QPushButton
{
public:
    TableWidgetBItem(MyEnvoi *envoi, QWidget *parent, int type);
    ~TableWidgetBItem() override;

    /** Sets what the button shows; the item's own text stays as it is. */
    void setText(const QString &text);
    QString text() const;

    /** 1 while the sending row shows its files, 0 while it is closed. */
    int getExpanded() const { return expanded; }
    void setExpanded(int value) { expanded = value; }
    MyEnvoi *getEnvoi() const { return envoi; }
    void setEnvoi(MyEnvoi *value) { envoi = value; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    /** Shows the text, elided to the button's room. */
    void m_ajusterTexte();

    QString m_texte;
    int expanded = 0;
    /** The sending of the row; owned by the user DAO's sending list. */
    MyEnvoi *envoi;
};
