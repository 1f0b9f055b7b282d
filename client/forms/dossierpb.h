#pragma once

#include <QPushButton>

class QIcon;
class QMouseEvent;

/** The flat button of a folder row: the folder's icon and name; reports a left double click. */
class DossierPB : public QPushButton
{
    Q_OBJECT

signals:
    void sigDoubleClickPB();

public:
    DossierPB(const QIcon &icon, const QString &text, QWidget *parent);
    ~DossierPB() override;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
