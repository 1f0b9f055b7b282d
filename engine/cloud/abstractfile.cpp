/*
 * Defines AbstractFile's default constructor and destructor out of line.
 */
#include "abstractfile.h"

AbstractFile::AbstractFile() = default;

AbstractFile::~AbstractFile() = default;
