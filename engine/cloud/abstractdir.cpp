/*
 * Defines AbstractDir's default constructor and destructor out of line.
 */
#include "abstractdir.h"

AbstractDir::AbstractDir() = default;

AbstractDir::~AbstractDir() = default;
