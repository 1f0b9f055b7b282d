#pragma once

#include <QString>

// Put before a local path to open, through the raw-disk layer, a file that
// another program holds. One copy per including source file, like the engine
// constants.
const QString NT_PATH_PREFIX = QStringLiteral("\\??\\");
