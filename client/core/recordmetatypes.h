#pragma once

/**
 * Registers the records that travel through queued signals with Qt's
 * meta-type system: "MyDossier", "MyDossier *", "MyGroupe", "MyGroupe *",
 * "MyEnvoi" and "MyEnvoi *". The main window's set-up calls it once; calling
 * it again does no harm.
 */
void registerRecordMetaTypes();
