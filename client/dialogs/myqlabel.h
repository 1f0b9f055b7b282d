#pragma once

#include <QLabel>

/** A label with a meta-object of its own. */
class myQLabel : public QLabel
{
    Q_OBJECT

public:
    explicit myQLabel(QWidget *parent = nullptr);
    ~myQLabel() override;
};
