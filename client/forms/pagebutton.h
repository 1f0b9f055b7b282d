#pragma once

#include <QPushButton>

/**
 * A navigation button of the main window. The window sets its style sheet on
 * every page switch and marks the button of the page shown as selected.
 */
class PageButton : public QPushButton
{
    Q_OBJECT

public:
    PageButton(const QString &text, QWidget *parent);

    void setSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }

private:
    bool m_selected = false;
};
