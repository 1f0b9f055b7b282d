// Globals of this program built from the engine's constants during its own
// static initialisation. This file is linked first, so on the usual Linux
// toolchains it is initialised before the library's files.

#include "engine/common/databaseconstants.h"
#include "engine/common/engineconstants.h"
#include "engine/common/ntpathprefix.h"

#include "engine/common/systemglobal.h"
#include "engine/common/util.h"

extern const QString PROBE_RECYCLE;
extern const QString PROBE_LENGTHS;
extern const QString PROBE_SQL;
extern const QString PROBE_JOINED;
extern const bool PROBE_BEFORE_GLOBALS;

const QString PROBE_RECYCLE = SLASH_ACCOUNT_RECYCLE_DIR + NT_PATH_PREFIX;
const QString PROBE_LENGTHS = QStringLiteral("%1,%2,%3,%4")
                                  .arg(LOCAL_TASK_MARK_LEN)
                                  .arg(VERSION_STAMP_LEN)
                                  .arg(DELTA_STAMP_LEN)
                                  .arg(ZIP_EXT_LEN);
const QString PROBE_SQL = SQL_CREATE_INDEX_MODULE;
const QString PROBE_JOINED = Util::JoinPath(ACCOUNT_DIR, RECYCLE_DIR, CASE_PROBE_FILE);
// Only tells whether this file really ran ahead of the engine globals.
const bool PROBE_BEFORE_GLOBALS = CONFIG_INSTANCE == nullptr;
