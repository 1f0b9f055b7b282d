#pragma once

#include <QString>

#include <deque>
#include <functional>

class Connection;
class RowQueue;

/**
 * The upload step's files in flight: the small archives a back-end sends
 * without waiting for the answers of the ones before (Connection::
 * PostFlightUpload), and the order their rows reach the databases in.
 *
 * Each chosen file's turn opens a batch of the run's row queue (beginFile):
 * the rows asked for while it is prepared are held there. A file put in
 * flight keeps its batch held until it lands; its completion then runs with
 * its batch released first and its own rows straight behind, ahead of the
 * batches of the files after it. A file that is not put in flight, or any
 * step that talks to the server otherwise, lands every file in flight first
 * (land), and then its own rows go on. So the rows reach the log and index
 * in the order of a run that stores one file after the other, and a file's
 * index row is written only once the server has stored it.
 */
class UploadFlight
{
public:
    /** Runs when the file lands; stored: the back-end stored and completed it. */
    using Completion = std::function<void(bool stored)>;

    static constexpr int DEFAULT_FILES = 64;
    static constexpr qint64 DEFAULT_BYTES = 8 * 1024 * 1024;

    /**
     * backEnd and rows: the run's, borrowed for the step (null: no flight).
     * files 0 leaves every file to the usual road and holds no row.
     * runStopped says whether the run has stopped: a file that lands not
     * stored then is never tried, and the rows held for it are dropped, as
     * one file after the other the run would have ended before its turn.
     */
    UploadFlight(Connection *backEnd, RowQueue *rows, int files, qint64 bytes,
                 std::function<bool()> runStopped);
    /** Lands whatever is still in flight. */
    ~UploadFlight();
    UploadFlight(const UploadFlight &) = delete;
    UploadFlight &operator=(const UploadFlight &) = delete;

    bool enabled() const { return m_enabled; }
    /** A chosen file's turn begins: its rows are held behind the files in flight. */
    void beginFile();
    /**
     * Puts the current file's archive in flight, with UploadAndDelete's
     * arguments; complete runs when it lands. False: not taken, nothing done.
     */
    bool post(const QString &remotePath, const QString &localPath, bool writeCaseRecords,
              bool skipFolderStep, bool deleteLocal, Completion complete);
    /**
     * A file in flight has the local archive a source of this file name may
     * be packed into (the work folder names archives after the source's name
     * and time).
     */
    bool carriesArchiveOf(const QString &source) const;
    /** Lands and completes every file in flight, in order; the current file's rows then go on. */
    void land();
    /**
     * Lands and completes every file in flight, in order, and leaves the
     * current file's rows held: land or dropFile must follow.
     */
    void landFlown();
    /** The current file is left untried: the rows held for it are dropped. */
    void dropFile();

private:
    /** Completes the files that have landed, in order, without waiting. */
    void harvest();
    /** Completes the oldest file in flight once it has landed (waiting with wait). */
    bool completeNext(bool wait);

    /** The run's back-end; owned by the task thread. */
    Connection *m_backEnd = nullptr;
    /** The run's row queue; owned by the task thread. */
    RowQueue *m_rows = nullptr;
    bool m_enabled = false;
    std::function<bool()> m_runStopped;
    struct Flown
    {
        QString localPath;
        Completion complete;
    };
    /** The files in flight, oldest first. */
    std::deque<Flown> m_flown;
    /** The current file's batch is held and the file is not in flight. */
    bool m_fileHeld = false;
};
