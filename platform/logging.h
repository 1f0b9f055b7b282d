#pragma once

#include <QLoggingCategory>

/** Log category of the stand-in layers (SSH/SFTP and zip kit, single instance, autostart). */
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
