/*
 * Returns one style sheet for a white card: black 7 pt Open Sans everywhere, larger title and bold
 * subtitle labels, bordered white line edits, and blue buttons except a grey one. The "#name"
 * selectors apply only to widgets with those exact object names (title_label, subtitle_label,
 * cancel_button).
 */
#include "cardstyle.h"

QString cardStyleSheet()
{
    return QStringLiteral("* { color: black; font-family: \"Open Sans\"; font-size: 7pt; }"
                          "QLabel#title_label { font-size: 14pt; }"
                          "QLabel#subtitle_label { font-family: Tahoma; font-size: 10pt; "
                          "font-weight: bold; }"
                          "QLineEdit { border: 2px solid #D8D8D8; border-radius: 3px; "
                          "font-size: 8pt; min-height: 25px; background-color: white; }"
                          "QDialog { background-color: white; }"
                          "QPushButton { border: none; border-radius: 5px; "
                          "background-color: #5AC6F2; color: white; font-size: 9pt; "
                          "min-height: 25px; }"
                          "QPushButton#cancel_button { color: black; "
                          "background-color: #D8D8D8; }");
}
