#pragma once

#include <QPushButton>

class QEvent;
class QMouseEvent;

/** A push button whose text turns bold while pressed or moved over; it never reports a click. */
class MenujauneButton : public QPushButton
{
    Q_OBJECT

public:
    MenujauneButton(const QString &text, QWidget *parent);
    ~MenujauneButton() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void m_graisse(int weight);
};
