#pragma once

// The designer form of the main window, set up on the window itself.
#include "ui_mainwindow.h"
