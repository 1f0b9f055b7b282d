#pragma once

#include <atomic>
#include <ctime>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QIcon>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QTime>

class QLabel;
class QWidget;

/**
 * The engine's helpers: paths of its files and of the system's folders, the
 * local and remote path forms, text, size, date and duration formatting, the
 * configuration scrambler and the trace writers. Static functions only; the
 * class is never instantiated and serves as the translation context "Util".
 *
 * Failures show only in results (false, 0, an empty text); nothing throws.
 * Everything may run on any thread except WaitMs and RandomWait, which run the
 * calling thread's events, and ElideText, which needs the GUI application.
 *
 * Engine paths use "/" only. On Linux a local path is absolute ("/home/bob");
 * its remote form, the layout the remote store keeps a local folder under,
 * drops the leading "/" ("home/bob"). A backslash is an ordinary character.
 */
class Util : public QObject
{
    Q_OBJECT

public:
    // --- Files of the data folder (DATA_PATH + "/" + a name) --------------
    static QString DataDir();
    static QString DebugDir();
    static QString ConfigFilePath();
    static QString LastLogPath();
    /** Built from the log name current at the time of the call. */
    static QString LogDbPath();
    static QString IndexDbPath();
    static QString SoftDbPath();

    /**
     * Creates the folder with its parents when missing, the folder itself
     * with mode 0700 (owner only) from the start, and gives it that mode also
     * when it already existed. Every writer into the data
     * folder makes it through this. False when the folder cannot be made or
     * its mode cannot be set.
     */
    static bool EnsurePrivateDir(const QString &folder);
    /** EnsurePrivateDir of the data folder. */
    static bool EnsureDataDir();

    // --- System folders ----------------------------------------------------
    /**
     * The per-user application-data location. Qt appends the organisation and
     * application names once they are set: the engine globals take it during
     * static initialisation, before any name exists.
     */
    static QString AppDataDir();
    static QString TempDir();
    static QString HomeDir();
    static QString DocumentsDir();
    static QString PicturesDir();
    static QString MoviesDir();
    /** The first existing of HomeDir + "/Favorites", "/Favoris", "/Favoritos",
     *  "/Favoriten"; HomeDir + "/Favoritos" when none exists. */
    static QString FavoritesDir();
    /** The "ProgramFiles" environment variable; empty when unset. */
    static QString ProgramFilesDir();
    /** The executable's folder, never ending with "/". */
    static QString AppDirPath();
    /**
     * The files of the machine id and of the secure text: in the data folder,
     * made private first (EnsureDataDir), never in the shared temporary
     * folder where another account could make them first.
     */
    static QString CpuIdTempPath();
    static QString SecureTempPath();
    static QString CaseProbeTempPath();

    // --- Path forms ---------------------------------------------------------
    /** The system's own form of a path: on Linux the path itself. */
    static QString ToNativePath(const QString &path);
    static QString ToEscapedNativePath(const QString &path);
    static QString ToLongPath(const QString &path);
    /** A local path as the engine writes it: on Linux the path itself. */
    static QString CleanLocalPath(const QString &path);
    /** Remote layout to local: puts back the leading "/"; a path that already
     *  starts with "/" and an empty one are returned unchanged. The second
     *  argument is not read. */
    static QString RemoteToLocalPath(const QString &path, const QString &unused = QString());
    /** Local to remote layout: drops one leading "/"; with lowerAll the whole
     *  path is lower-cased. An empty path stays empty. */
    static QString LocalToRemotePath(const QString &path, bool lowerAll);
    /**
     * a and b with one "/" between them when a is not empty and does not end
     * with "/" and b is not empty and does not start with "/", else simply
     * concatenated; then c joined to that the same way when not empty. Only
     * "/" counts; slashes are never merged or removed.
     */
    static QString JoinPath(const QString &a, const QString &b, const QString &c = QString());

    // --- Small local text files (utilfiles.cpp) -----------------------------
    /** Line n (from 1) of a UTF-8 text file without its line end; empty when the
     *  file or the line is missing. */
    static QString ReadLine(const QString &file, int n);
    /** Every line of the file in the locale's codec; empty when it cannot be
     *  read. The second argument is not read. */
    static QStringList ReadLines(const QString &file, const QString &unused = QString());
    /**
     * The file's last line in the named codec ("ANSI" or a name Qt does not
     * know: the locale's codec); empty for a missing or empty file. With
     * remove, the file is deleted after reading; a missing one is left alone.
     */
    static QString ReadLastLine(const QString &file, const QString &codec, bool remove);
    /** Writes text as UTF-8 and an end of line, replacing the file's content;
     *  false when the file cannot be opened, written, flushed or closed. */
    static bool WriteTextFile(const QString &file, const QString &text);
    /**
     * As WriteTextFile, but the bytes go to a new file beside it, synced to
     * disk, which then replaces the file in one rename: a reader, or a run
     * after a crash, finds the old content or the new one, never a part.
     */
    static bool ReplaceTextFile(const QString &file, const QString &text);
    /** As WriteTextFile, added at the end of the file (created when missing). */
    static bool AppendTextFile(const QString &file, const QString &text);
    /** As WriteTextFile in the locale's codec. */
    static bool WriteSystemTextFile(const QString &file, const QString &text);
    /** As WriteTextFile in UTF-16, host byte order, no byte-order mark. */
    static bool WriteUtf16TextFile(const QString &file, const QString &text);

    // --- Folders (utilfiles.cpp) ---------------------------------------------
    // "Every entry" counts hidden entries, links (dangling ones too), fifos,
    // sockets and devices; a link to a folder counts as a folder, a link to a
    // file as a file, everything else as neither. Missing folders give 0 or
    // an empty list.
    /** The number of file entries, or of folder entries, among every entry. */
    static int CountEntries(const QString &folder, bool folders);
    /**
     * Every entry in the file system's order: with foldersOnly the folders as
     * full paths (whatever fullPath says), else the files whose name ends with
     * suffix (case-sensitive; empty: every file), as full paths or names.
     */
    static QStringList ListDir(const QString &folder, const QString &suffix, bool fullPath,
                               bool foldersOnly);
    /** ListDir(folder, suffix, true, false). */
    static QStringList ListFiles(const QString &folder, const QString &suffix);
    /** The full paths of the sub-folders, each once, never the folder itself. */
    static QStringList ListSubDirs(const QString &folder);
    /**
     * The visible entries that are not folders (files true) or not files
     * (files false), as names or as absolute paths.
     */
    static QStringList ListEntries(const QString &folder, bool fullPath, bool files);
    /**
     * folder + "/" + name of each entry matching the wildcard pattern, sorted
     * ignoring case: files, hidden ones included, with filesAndHidden; else
     * the visible entries.
     */
    static QStringList ListMatching(const QString &folder, const QString &pattern,
                                    bool filesAndHidden);
    /**
     * True when a proper prefix of path, cut at a "/", equals folder ignoring
     * case. folder is left lower-cased.
     */
    static bool IsAncestorPath(QString &folder, const QString &path);
    /**
     * Copies the visible files and sub-folders of source into destination,
     * keeping files already there. Links to folders are never entered, a link
     * to a file is copied as its content, fifos, sockets and devices are
     * skipped. Failures are passed over.
     */
    static void CopyFolder(const QString &source, const QString &destination);
    /** The text in double quotes when it holds a blank, else unchanged. */
    static QString QuoteIfSpaced(const QString &text);
    /**
     * Linux keeps every permission as it is (the data folder stays private):
     * true for an existing path, false for an empty or missing one.
     */
    static bool GrantEveryoneAccess(const QString &path);

    // --- Stored version names -----------------------------------------------
    /** The file's last-modification time as "yyyyMMddhhmmss"; empty when it
     *  cannot be read. The file is never touched. */
    static QString FileTimeStamp(const QString &localFile);
    /** VERSION_PREFIX + stamp + "-". */
    static QString VersionStampPrefix(const QString &localFile);
    /** VERSION_PREFIX + stamp + "-" + file name, then ZIP_EXT when zipped. */
    static QString VersionFileName(const QString &localFile, bool zipped);
    /** Remote layout of the file's folder (lower-cased), under remoteRoot when
     *  given, joined with the zipped version name. */
    static QString RemoteVersionPath(const QString &localFile, const QString &remoteRoot);

    // --- Addresses ----------------------------------------------------------
    /** "http://" + address unless it starts with "http://" or "https://" (any case). */
    static QString WithHttpScheme(const QString &address);
    /** An "https://" address unchanged; "http://" becomes "https://"; else
     *  "https://" + address. Schemes in any case. */
    static QString WithHttpsScheme(const QString &address);

    // --- INI files (group "config") -----------------------------------------
    /** False when the path or the key is empty, or when the file cannot be written. */
    static bool WriteIniValue(const QString &iniPath, const QString &key, const QString &value);
    /** Empties value; false when the path or the key is empty; otherwise value
     *  is the stored text (empty when absent) and the result true. */
    static bool ReadIniValue(const QString &iniPath, const QString &key, QString &value);

    // --- Text and codecs ----------------------------------------------------
    /** UTF-8 bytes to text; invalid sequences become replacement characters. */
    static QString Utf8ToString(const QByteArray &bytes);
    static QByteArray StringToUtf8(const QString &text);
    static QByteArray ToLocal8Bit(const QString &text);
    /** The text in the local 8-bit encoding; the array is zero-terminated and
     *  its characters live as long as the caller keeps it. */
    static QByteArray ToLocalCString(const QString &text);
    enum { SystemCStringSize = 512 };
    /**
     * Makes the system codec the codec for the local encoding (an application-
     * wide change: no other thread may convert local text meanwhile), writes
     * the text in that encoding into the buffer, cut on a character boundary
     * to at most 511 bytes, and zero-fills the rest. Returns the buffer.
     */
    static char *ToSystemCString(const QString &text, char (&buffer)[SystemCStringSize]);
    static QString ToLowerText(const QString &text);
    /** Lower-case hexadecimal, at least two digits (5 gives "05"). */
    static QString HexByte(int value);
    /** The text read as hexadecimal; 0 when it is not a hexadecimal number. */
    static int HexToInt(const QString &text);

    /**
     * The reversible scrambler of configuration secrets: the UTF-8 bytes of the
     * text, each exclusive-or'ed with the key, decoded again as UTF-8. The same
     * call with the same key gives the clear text back, when the scrambled
     * bytes were valid UTF-8 (see IsScrambleSafe). The key is a setting of the
     * configuration object; never trace it.
     */
    static QString ScrambleText(const QString &text, quint8 key);
    /**
     * True when the scrambled form of the value holds only characters that an
     * XML 1.0 file keeps as they are and scrambles back to the value. A value
     * holding the key byte (scrambled to a zero character) fails, and so do
     * values whose scrambled bytes are not valid UTF-8. A carriage return,
     * which XML readers turn into a line feed, fails too.
     */
    static bool IsScrambleSafe(const QString &value, quint8 key);
    /**
     * The scrambled bytes of the text in a form any XML text carries: each
     * well-formed UTF-8 sequence of a character XML keeps, controls aside,
     * stands as that character, a backslash as two backslashes and every
     * other byte as a backslash, "x" and two lower-case hexadecimal digits.
     * UnscrambleEscaped gives the text back for any text of valid UTF-16.
     */
    static QString ScrambleEscaped(const QString &text, quint8 key);
    /** The text whose ScrambleEscaped form this is. A backslash that starts
     *  no escape stands for itself; hexadecimal digits may be upper-case. */
    static QString UnscrambleEscaped(const QString &escaped, quint8 key);

    // --- File kinds and sizes -----------------------------------------------
    /** Exactly one of zip, rar, 7z, mp4, rmvb, vdi, vmdk, vhd, vhdx (case-sensitive). */
    static bool IsCompressedFileType(const QString &extension);
    /** size x 0.95 for a compressed type, x 0.55 otherwise, truncated. */
    static qint64 EstimateZipSize(const QString &extension, qint64 size);
    /** For an existing file: its size (2048 for a link) and the zipped estimate
     *  (or the size when not zipped). A missing file leaves both untouched. */
    static void FileSizes(const QString &path, qint64 &size, qint64 &estimate, bool zipped);
    /** The size (2048 for a link, 0 when missing) when rawSize, else its zipped estimate. */
    static qint64 EstimatedFileSize(const QString &path, bool rawSize);
    /** Resource path of the icon of a file name's kind (by its last letters). */
    static QString FileTypeIconPath(const QString &fileName);
    static QIcon FileTypeIcon(const QString &fileName);
    /**
     * "1.50 K", "1.00 M", "1.06 G" (steps of 1024, truncated to hundredths) or
     * "<n> Bytes" up to 1024; in " (" ... ")" when parenthesised.
     */
    static QString SizeToText(qint64 size, bool parenthesised = false);

    // --- Waits ----------------------------------------------------------------
    /**
     * Returns once at least ms milliseconds have passed on a monotonic clock,
     * running the calling thread's events meanwhile. 0 or less returns at once
     * without running any event.
     */
    static void WaitMs(int ms);
    /**
     * Runs the calling thread's events for ms milliseconds, sleeping at most
     * 10 ms between passes; returns within one pass once stop is set (by any
     * thread). Slots of this thread's objects may run meanwhile.
     */
    static void WaitUnless(qint64 ms, const std::atomic<bool> &stop);
    /** Waits a pseudo-random number of milliseconds below maxMs; maxMs 0 or
     *  less returns at once. */
    static void RandomWait(int maxMs);

    // --- Durations ----------------------------------------------------------
    /** days x 86400 + seconds from start to end, as "1h 1m 5s", "1m 5s" or "5s". */
    static QString DurationText(const QTime &start, const QTime &end, int days);
    static QString DurationBetween(const QDateTime &start, const QDateTime &end);

    // --- Dates and times ----------------------------------------------------
    /** By DATE_MODE: 0 "MM/dd/yyyy", 1 "dd/MM/yyyy", 2 "yyyy-MM-dd", else
     *  "yyyy-MM-dd hh:mm:ss". */
    static QString DateFormat();
    static QString TimeFormat();
    static QString DateTimeFormat();
    static QString TimeText(const QTime &time, const QString &pattern = QString());
    static QString DateText(const QDate &date, const QString &pattern = QString());
    static QString DateTimeText(const QDateTime &dateTime, const QString &pattern = QString());
    static QString DateAndTimeText(const QDate &date, const QTime &time,
                                   const QString &datePattern = QString(),
                                   const QString &timePattern = QString());
    /**
     * The local calendar time of a moment (seconds since the epoch), as Qt's
     * local conversions give it, without their read of the time-zone file at
     * each call: the zone is read again at most once a second. False when the
     * moment cannot be converted.
     */
    static bool LocalCalendarTime(qint64 seconds, std::tm *local);
    /**
     * Now in local time, to the whole second, as QDateTime::currentDateTime()
     * gives it with its milliseconds dropped. Within one second every call of
     * a thread returns the same reading, so the zone is read again at most
     * once a second, not at every call.
     */
    static QDateTime CurrentSecond();
    /** Now as "yyyy-MM-dd hh:mm:ss". */
    static QString NowText();
    static QString CurrentTimeText(const QString &pattern = QString());
    static QString CurrentDateText(const QString &pattern = QString());
    static QString NowFormatted(const QString &pattern = QString());
    /** ISO week-year and ISO week of the date, "yyyy-ww": 2021-01-01 is "2020-53". */
    static QString WeekStamp(const QDate &date = QDate::currentDate());
    /** "[dd-MM-yyyy hh:mm:ss] - " + text, then ", " + detail when not empty. */
    static QString StampLine(const QString &text, const QString &detail = QString(),
                             const QDateTime &now = QDateTime::currentDateTime());
    /** French weekday name, "lundi" .. "dimanche"; empty for an invalid date. */
    static QString TodayName(const QDate &today = QDate::currentDate());

    static QDate FirstDayOfMonth(const QDate &today = QDate::currentDate());
    static QDate LastDayOfMonth(const QDate &today = QDate::currentDate());
    static QDate FirstDayOfLastMonth(const QDate &today = QDate::currentDate());
    static QDate LastDayOfLastMonth(const QDate &today = QDate::currentDate());
    static QDate FirstDayOfLastYear(const QDate &today = QDate::currentDate());
    static QDate LastDayOfLastYear(const QDate &today = QDate::currentDate());
    /** The Monday of the previous week. */
    static QDate FirstDayOfLastWeek(const QDate &today = QDate::currentDate());
    /** The Sunday that ends the previous week. */
    static QDate LastDayOfLastWeek(const QDate &today = QDate::currentDate());

    /** Empties result; false when width < 1, the text is empty or there is no
     *  GUI application; else result is the text elided on the right to width
     *  pixels in the default font. */
    static bool ElideText(const QString &text, int width, QString &result);

    // --- Trace log ------------------------------------------------------------
    /** Appends one line to the open trace (nothing when none is open):
     *  NowText + four blanks + text when stamped, then "\r\n". */
    static void WriteTrace(const QString &text, bool stamped = true);
    /** WriteTrace only while the configuration's debug flag is on. */
    static void DebugTrace(const QString &text, bool stamped = true);
    /** One line per element, all with one stamp, never interleaved with
     *  another writer's lines. */
    static void WriteTraceLines(const QStringList &lines, bool stamped = true);
    /** One write to the device: stamped, the stamped line and "\r\n"; else the
     *  text alone, with no line end. Nothing for a null device. */
    static void WriteDeviceLine(QIODevice *device, const QString &text, bool stamped = true);

    // --- Widgets (GUI thread; utilwidgets.cpp) --------------------------------
    // The setters change only what their arguments ask for; bold is weight 75.
    // Nothing happens for a null widget.
    /** The skin picture: the configuration's "skin" setting, or ":/skin/0_big" when it is empty. */
    static QString SkinImage();
    /** Turns the label's scaled contents on or off; nothing for a null label. */
    static void SetScaledContents(QLabel *label, bool on);
    static void SetFontAndStyleSheet(QWidget *widget, const QString &styleSheet, int pointSize,
                                     bool bold);
    /** An empty name names the widget "infoLabel". */
    static void SetFontAndObjectName(QWidget *widget, const QString &objectName, int pointSize,
                                     bool bold);
    /** 50 x 25, the name and a pointing-hand cursor. */
    static void SetSmallButton(QWidget *widget, const QString &objectName);
    static void SetWidgetFontF(QWidget *widget, qreal pointSize, bool bold);
    static void SetWidgetFont(QWidget *widget, int pointSize, bool bold);
    static void SetWidgetBold(QWidget *widget, bool bold);
    static void SetWidgetItalic(QWidget *widget, bool italic);
    static void SetWidgetUnderline(QWidget *widget, bool underline);
    /** Background and foreground brushes of every colour group become the colour. */
    static void SetWidgetColor(QWidget *widget, const QColor &color);
    static void SetWidgetPaletteColor(QWidget *widget, const QColor &color);

    // Each animation deletes itself when it stops; the call returns at once.
    /** From the top edge to the centre of the default screen's available size. */
    static void AnimateDropIn(QWidget *widget);
    /** Two shakes of the position; the widget ends 3 pixels left and up. */
    static void AnimateShake(QWidget *widget);
    static void AnimateBlink(QWidget *widget);

    /** 1: "French"; any other index "English". */
    static QString LanguageName(int index);
    /** "English" 0, "French" 1, "Chinese" 2, anything else 0 (exact). */
    static int LanguageIndex(const QString &name);
    /** "r,g,b" in decimal; never the alpha. */
    static QString ColorToText(const QColor &color);
    /**
     * "r,g,b" (opaque) or "r,g,b,a"; a part that is no number reads 0. Fewer
     * than three parts or a component outside 0..255 give an invalid colour.
     */
    static QColor TextToColor(const QString &text);
    /** Shortest first, or longest first; equal lengths in any order. */
    static QStringList SortByLength(const QStringList &texts, bool longestFirst);

    // --- Message boxes (GUI; utilmessages.cpp) ----------------------------------
    /**
     * Shows the one shared message box (made through MESSAGE_BOX_HOST on first
     * use, kept for later calls) and returns once it is closed. icon: empty for
     * the attention picture, "success", "warning", or a picture path. The title
     * "warning" is translated. From another thread the call waits for the box
     * shown on the GUI thread. Without a host or an application object the
     * message is only traced.
     */
    static void ShowMessage(const QString &message, const QString &icon = QString(),
                            const QString &title = QString());
    static void ShowNumber(int number, const QString &icon);
    static void ShowSuccess(const QString &message);
    /** Deletes the shared box (closing it first when it runs); the next ShowMessage makes a new
     * one. */
    static void FreeMessageBox();
    /**
     * A warning box without parent, buttons "Cancel", "Try Again" (default)
     * and "Continue": 2, 10 or 11 for the button pressed; closing it gives 2.
     */
    static int ShowNativeWarning(const QString &message, const QString &caption);

    // --- Installation on Linux (utilcommands.cpp) --------------------------------
    /**
     * Runs program with arguments (never through a shell) with root rights and
     * waits for it: directly when the process already has them, else through
     * "sudo -n --", which never asks for a password. True for exit code 0;
     * false when sudo is missing or wants a password.
     */
    static bool RunAsRoot(const QString &program, const QStringList &arguments);
    /** "rootExec" in the program's folder: -1 missing, 1 owned by root, 0 otherwise. */
    static int RootExecState();
    /** Not available: a set-user-id root runner is never made. Shows so and gives false. */
    static bool MakeRootExecSetuid();
    /**
     * Writes the program's menu entry (startup false) or log-in entry (true)
     * into the program's "scripts" folder, in UTF-8.
     */
    static bool CreateDesktopEntry(bool startup);
    /** The text CreateDesktopEntry writes: the menu entry, or the log-in entry (startup). */
    static QString m_desktopEntryText(bool startup);
    /**
     * Moves the menu entry, when written, to m_menuEntryDir (with root rights;
     * its result is not looked at) and the log-in entry into the autostart
     * folder of the user's configuration; true when the latter move succeeded.
     */
    static bool InstallDesktopEntries();
    /** Writes the service's init script; false, writing nothing, when the
     *  service path holds a character the script cannot quote. */
    static bool CreateInitScript();

    /** The program the installation helpers describe; empty: this executable. */
    static QString m_executablePath;
    /** Where InstallDesktopEntries puts the menu entry: "/usr/share/applications". */
    static QString m_menuEntryDir;

    // --- Data of other applications (utillocations.cpp) -------------------------
    // Built on the home and documents folders and on per-user INI folders
    // ($XDG_CONFIG_HOME/<organisation>); registry values come from
    // SYSTEM_QUERIES and are empty without it.
    /** Files of "<shared documents>/Hyper-V/Virtual hard disks"; empty without that folder. */
    static QStringList HyperVDiskFiles(bool fullPath);
    static QStringList VirtualMachineFolders(bool fullPath);
    static QStringList VirtualBoxFolders(bool fullPath);
    /** The one-element list "SQL SERVER". */
    static QStringList SqlServerSources();
    static QString FirefoxDir();
    /** Those of "bookmarkbackups", "bookmarks.html", "places.sqlite" that exist. */
    static QStringList FirefoxBookmarks();
    /** The first existing of the eight Chrome bookmark files; empty when none. */
    static QString ChromeBookmarksFile();
    static QString OutlookExpressDir();
    static QString OutlookDir();
    static QStringList OutlookDataFiles();
    static QString ThunderbirdDir();
    /** ThunderbirdDir + the profile's Path value + "/Mail" when that folder exists. */
    static QString ThunderbirdMailDir(const QString &profile);
    static QString ProductRoamingDir();

private:
    Util() = delete;

    /** Writes bytes into the file opened in mode; false when opening, writing,
     *  flushing or closing fails. */
    static bool m_writeFile(const QString &file, const QByteArray &bytes, QIODevice::OpenMode mode);
};

/** Selects the date pattern of Util::DateFormat; 1 for the whole run. */
extern int DATE_MODE;

/** Serialises every write to the trace and its opening and closing. Non-recursive. */
extern QReadWriteLock TRACE_LOCK;
