#pragma once

#include <QString>

class QSharedMemory;

/**
 * The single-run lock of one account: a 1-byte System V segment whose key
 * comes from a key file in the account's private folder, so one account's
 * segment never blocks another's and no other account can attach it.
 *
 * The folder is $XDG_RUNTIME_DIR when it is a folder of this account's with
 * mode 0700, else "korbu-<uid>" in the temporary folder, made 0700 and used
 * only when it is this account's own folder (not a link) and nobody else may
 * enter it.
 *
 * A segment outlives a holder killed by a signal (no process attached, the
 * next attach succeeds). So a probe attach and detach comes first: the detach
 * removes a segment nobody else is attached to, with its key file, and
 * leaves a live holder's alone. Probe, attach and create run under a lock
 * file beside the key, so simultaneous starts see exactly one winner.
 */

/** The account's private folder of key files; empty (and error set) when there is none. */
QString SingleRunFolder(QString &error);

/**
 * Gives segment the native key of key in SingleRunFolder and creates it
 * (1 byte, read and write). True when this process now holds the segment;
 * false when a live process holds it, or when no private folder, lock or
 * segment could be had (error tells which).
 */
bool TakeSingleRunSegment(QSharedMemory &segment, const QString &key, QString &error);
