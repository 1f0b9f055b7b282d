/*
 * Gives the label subclass its constructor and destructor and changes no behaviour.
 */
#include "myqlabel.h"

myQLabel::myQLabel(QWidget *parent)
    : QLabel(parent)
{
}

myQLabel::~myQLabel() = default;
