#pragma once

#include <memory>

class QTranslator;

// What the client settles with Qt at its start, apart from the application module's own work.

/**
 * Keeps Qt from loading an OpenGL driver: the client draws widgets only, yet
 * the xcb platform would load its GLX integration and, with it, the system's
 * GL driver (Mesa's software one alone brings in some 50 MiB). The
 * integration is off unless the user's environment names one
 * (QT_XCB_GL_INTEGRATION, kept as set). Runs before the application object
 * exists, which reads the variable.
 */
void sansPiloteOpenGL();

/**
 * French for what Qt writes itself, whatever the machine's locale: the texts
 * of its dialogs and buttons from Qt's French catalogue, and the dates its
 * widgets format by the locale. Numbers that Qt formats by the locale get no
 * group separator, so identifiers read as the program writes them elsewhere.
 * Runs before any window is built (widgets take the default locale when they
 * are made); the catalogue stays installed while the returned translator lives.
 */
std::unique_ptr<QTranslator> installerFrancais();
