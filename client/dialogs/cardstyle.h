#pragma once

#include <QString>

/** The white card style of the prompt dialogs and of the popup frame. */
QString cardStyleSheet();
