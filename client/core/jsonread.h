#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

/**
 * The one way the client reads values out of the service's JSON replies.
 *
 * Every reply parser reads a field with one of these functions, named after
 * the kind of value it expects. A missing key, a null or a value of another
 * JSON type never fails: it gives the kind's fallback (0, false, an empty
 * text, a null date-time, an empty object, list or array). Booleans never
 * become numbers and numbers never become flags or texts.
 *
 *     const QJsonObject user = jsonObject(reply, "user_json");
 *     record->setId(jsonTruncated(user, "id"));
 *     record->setNom(jsonText(user, "nom"));
 *     for (const QJsonObject &element : jsonObjects(reply, "tab_fichiers")) ...
 */

// Single values ------------------------------------------------------------

/** A JSON string; anything else gives an empty text. */
QString jsonText(const QJsonObject &object, const QString &key);

/**
 * A JSON number with an integral value inside the 32-bit range; anything else
 * (7.9, 1e20, "5", true) gives 0.
 */
int jsonInteger(const QJsonObject &object, const QString &key);

/**
 * Any JSON number, truncated toward zero (7.9 gives 7, -7.9 gives -7); a
 * result outside the 32-bit range, or a value that is not a number, gives 0.
 * Service ids are read this way.
 */
int jsonTruncated(const QJsonObject &object, const QString &key);

/** Any JSON number; anything else gives 0. */
double jsonReal(const QJsonObject &object, const QString &key);

/**
 * Any JSON number as a 32-bit floating-point value (12.5 gives 12.5f); a
 * number beyond the float range, or a value that is not a number, gives 0.
 */
float jsonShortReal(const QJsonObject &object, const QString &key);

/** A JSON boolean; anything else (1, "true") gives false. */
bool jsonFlag(const QJsonObject &object, const QString &key);

/**
 * A JSON string in the form "yyyy-MM-dd HH:mm:ss", read as local time; a
 * malformed text or any other value gives a null date-time.
 */
QDateTime jsonDate(const QJsonObject &object, const QString &key);

/**
 * A JSON string in Qt's default text date form (Qt::TextDate, as in
 * "Mon Mar 1 10:00:00 2021"), read as local time; else a null date-time.
 * Only the groups of the older sign-in reply carry dates this way.
 */
QDateTime jsonTextDate(const QJsonObject &object, const QString &key);

/**
 * The decimal text of the integer read by jsonInteger: 33 gives "33", and a
 * value that is not an integral number gives "0". For calling codes, which
 * the service sends as numbers and the records keep as text.
 */
QString jsonIntegerText(const QJsonObject &object, const QString &key);

/** True when the key is missing or holds null. */
bool jsonAbsent(const QJsonObject &object, const QString &key);

// Objects and arrays -------------------------------------------------------

/** A JSON object; anything else gives an empty object, whose every field then reads as its
 * fallback. */
QJsonObject jsonObject(const QJsonObject &object, const QString &key);

/** True when the key holds an array (even an empty one). */
bool jsonIsArray(const QJsonObject &object, const QString &key);

/**
 * The elements of an array as objects, in array order; an element that is not
 * an object gives an empty object (so a record with fallback values). A value
 * that is not an array gives an empty list: use jsonIsArray where "not an
 * array" must be told apart from "empty".
 */
QList<QJsonObject> jsonObjects(const QJsonObject &object, const QString &key);

/** The elements of an array of ids, each read as jsonTruncated reads a value; not an array gives an
 * empty list. */
QList<int> jsonTruncatedList(const QJsonObject &object, const QString &key);

/** The elements of an array of texts, in order; an element that is not a string gives an empty
 * text, and a value that is not an array an empty list. */
QStringList jsonTextList(const QJsonObject &object, const QString &key);

// Texts holding lists ------------------------------------------------------

/**
 * Recipient addresses from one text separated by ";": the text is cut at each
 * ";", a final ";" adds no empty address, inner empty pieces stay.
 * "a;b;" gives 2 addresses, "a;;b" 3 (the middle one empty), "" none.
 */
QStringList splitRecipients(const QString &text);

/**
 * Group ids from one text separated by the given separator (";" or ","): an
 * empty text gives no id, a final separator adds nothing, a piece that is not
 * a decimal 32-bit integer (an empty one included) gives 0.
 * "3;5" and "3;5;" give 3, 5; "4;;9" gives 4, 0, 9.
 */
QList<int> splitGroupIds(const QString &text, QChar separator);
