#include "mainwindowform.h"
