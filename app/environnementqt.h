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
 * Fonts measure as on the desktop the forms were laid out on: in pixels at 96 dots
 * per inch, so that a size in points gives the same text width whatever resolution
 * the screen reports (QT_FONT_DPI, unless the user set it; high-DPI scaling still
 * applies on top). Runs before the application object exists.
 */
void resolutionDesFormulaires();

/**
 * French for what Qt writes itself, whatever the machine's locale: the texts
 * of its dialogs and buttons from Qt's French catalogue, and the dates its
 * widgets format by the locale. Numbers that Qt formats by the locale get no
 * group separator, so identifiers read as the program writes them elsewhere.
 * Runs before any window is built (widgets take the default locale when they
 * are made); the catalogue stays installed while the returned translator lives.
 */
std::unique_ptr<QTranslator> installerFrancais();
