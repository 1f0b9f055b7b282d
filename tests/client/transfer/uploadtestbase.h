/*
 * Test base for the client's upload thread: it runs it against the loopback sshd, a fake service
 * reached through a loopback network manager, and a shell wrapper standing in for openssl.
 * initTestCase starts these once. Each init reloads the fixture, gives the customer a fresh id,
 * and builds a new window, DAO and pass-through wrapper. A test then adds files with addFile,
 * builds the thread with makeThread and drives it with runToEnd. It then checks serverEntries,
 * callLog and the window's reports. cleanup tears these down in dependency order and puts back the
 * global transfer timeout.
 */
#pragma once

#include "../sftpsettingskit.h"
#include "client/core/constapi.h"
#include "client/core/myclient.h"
#include "client/core/myfichier.h"
#include "client/core/myuser.h"
#include "client/core/servicerequest.h"
#include "client/core/sftpsettings.h"
#include "client/transfer/daofichierv2.h"
#include "client/transfer/opensslcmdline.h"
#include "client/transfer/percentworker.h"
#include "client/transfer/uploadthread.h"

#include "fakeendpoints.h"
#include "fakeservice.h"
#include "loopbacknetworkmanager.h"
#include "sshdtest.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Declared only for the pointer parameter of OnNouveauDossier.
class MyDossier;

/** The window's side of an upload: the progress slots, called on the GUI thread. */
class ProgressWindow : public QWidget
{
    Q_OBJECT

public:
    /** Runs at each full progress report (a test may stop the upload there). */
    std::function<void(qlonglong curr, qlonglong total)> onReport;
    // Each (curr, total) pair in the order the full-progress slot received it.
    QList<QPair<qlonglong, qlonglong>> reports;
    int plainReports = 0;
    // Sticky: once any report runs off the application thread, it stays true for the test.
    bool offGuiThread = false;
    // sender() is null when the slot is called directly rather than from a signal, so a direct
    // call never sets this.
    bool senderOnGuiThread = false;

public slots:
    void OnUploadProgress(qlonglong, qlonglong) { ++plainReports; }
    void fullUploadProgressBar(qlonglong curr, qlonglong total, ulong)
    {
        offGuiThread |= QThread::currentThread() != qApp->thread();
        senderOnGuiThread |= sender() && sender()->thread() == qApp->thread();
        reports.append({curr, total});
        if (onReport)
            onReport(curr, total);
    }
    void OnNouveauDossier(MyDossier *) { }
};

/**
 * Base of the upload tests: the loopback sshd, the fake service, the
 * window's DAO and records, and an "openssl" wrapper that records each call's
 * input and output and can fail or hang for one input.
 */
class UploadTestBase : public SshdTest
{
    Q_OBJECT

protected slots:
    // When the base class leaves no server, the rest of the set-up is skipped and m_network stays
    // unset.
    void initTestCase()
    {
        SshdTest::initTestCase();
        if (!m_sshd)
            return;
        QVERIFY(m_fake.start());
        m_fake.installServiceEndpoints();
        m_network = std::make_unique<LoopbackNetworkManager>(URL_SERVEUR_API, m_fake.origin());
        // The wrapper execs this real program for every input it neither fails nor hangs.
        m_realOpenssl = QStandardPaths::findExecutable(OpensslCmdLine::nomProgramme());
        QVERIFY(!m_realOpenssl.isEmpty());
        QVERIFY(m_wrapperDir.isValid());
    }

    void init()
    {
        SshdTest::init();
        // Reloading the fixture and clearing recorded requests and scripts means no test sees an
        // earlier test's traffic.
        QVERIFY(m_fake.loadFixture(QStringLiteral(PARVOX_TEST_FIXTURES "/demo.json")));
        m_fake.clearRequests();
        m_fake.clearScripts();
        ++m_serial;
        m_user.setId(1234);
        // The serial makes each test's customer id, and so its server folder, unique: the second
        // test gets 5602 and "/data/5602".
        m_client.setId(5600 + m_serial);
        m_window = std::make_unique<ProgressWindow>();
        m_dao = std::make_unique<DaoFichierV2>(m_window.get(), m_network.get());
        m_dao->setToken(kToken);
        m_dao->setSftpSettings(settings());
        m_dao->setConnectAttempts(3, 1);
        // Starts every test with a pass-through wrapper and an empty call log; a test calls
        // writeWrapper again to fail or hang one input.
        writeWrapper();
    }

    void cleanup()
    {
        // The thread holds raw pointers to the DAO, the file list, the user and the client, so it
        // is destroyed before them.
        m_thread.reset();
        m_dao.reset();
        m_window.reset();
        m_records.clear();
        m_files.clear();
        // Puts back the global timeout a test may have changed.
        ServiceRequest::setTransferTimeout(0);
        SshdTest::cleanup();
    }

protected:
    const QString kToken = QStringLiteral("demo-session-token-1234");
    const QString kAnnounce = fakeApiPath(QStringLiteral("/uploadFileSftp"));

    SftpSettings settings(quint16 port = 0) const { return sftpSettingsFor(*m_sshd, port); }

    /** The wrapper fails for `failInput` and hangs for `hangInput`; calls go to callLog(). */
    void writeWrapper(const QString &failInput = QString(), const QString &hangInput = QString())
    {
        // The log is removed on each write, so callLog only sees calls made since the wrapper was
        // last written.
        const QString log = m_wrapperDir.filePath(QStringLiteral("calls.log"));
        QFile::remove(log);
        // The loop remembers the previous argument, so for "enc -in a -out b" it sets in=a and
        // out=b.
        QByteArray script = "#!/bin/sh\nprev=\nfor a in \"$@\"; do\n"
                            "  [ \"$prev\" = -in ] && in=\"$a\"\n"
                            "  [ \"$prev\" = -out ] && out=\"$a\"\n"
                            "  prev=\"$a\"\ndone\n";
        // One tab-separated line per call: input, output, then all arguments joined by blanks.
        script += "printf '%s\\t%s\\t%s\\n' \"$in\" \"$out\" \"$*\" >> '" + log.toUtf8() + "'\n";
        // The fail and hang checks run before the exec, so the real program never sees those
        // inputs.
        if (!failInput.isEmpty())
            script += "[ \"$in\" = '" + failInput.toUtf8() + "' ] && exit 1\n";
        if (!hangInput.isEmpty())
            script += "[ \"$in\" = '" + hangInput.toUtf8() + "' ] && exec sleep 60\n";
        script += "exec '" + m_realOpenssl.toUtf8() + "' \"$@\"\n";
        // The wrapper carries the program name OpensslCmdLine looks up, and setRepertoire points
        // the code at the wrapper's folder.
        const QString program = m_wrapperDir.filePath(OpensslCmdLine::nomProgramme());
        QVERIFY(testfiles::writeFile(program, script));
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(opensslCmdLine.setRepertoire(m_wrapperDir.path()));
    }

    struct Call
    {
        QString input;
        QString output;
        QString arguments; ///< the whole command line, joined by blanks
    };

    /** Each encryption-program call, in order. */
    QList<Call> callLog() const
    {
        QList<Call> calls;
        const QByteArray text = testfiles::readFile(m_wrapperDir.filePath("calls.log"));
        // Empty parts are skipped, so the trailing newline adds no call; the third section takes
        // everything after the second tab.
        for (const QString &line : QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts))
            calls.append(
                {line.section('\t', 0, 0), line.section('\t', 1, 1), line.section('\t', 2)});
        return calls;
    }

    /** A record of a new local file in folder `folder` of the test's folder. */
    MyFichier *addFile(const QString &name, const QByteArray &data,
                       const QString &folder = QStringLiteral("source"))
    {
        const QString path = m_dir->filePath(folder + QLatin1Char('/') + name);
        // A failed write only warns and still adds the record, so the upload itself meets the
        // missing file.
        if (!testfiles::writeFile(path, data))
            qWarning("cannot write %s", qPrintable(path));
        return addRecord(name, path);
    }

    // m_records owns each record and m_files holds the raw pointers the thread reads; every record
    // gets folder id 7.
    MyFichier *addRecord(const QString &name, const QString &path)
    {
        m_records.push_back(std::make_unique<MyFichier>());
        MyFichier *f = m_records.back().get();
        f->setNom(name);
        f->setNomInterne(path);
        f->setIdDossier(7);
        m_files.append(f);
        return f;
    }

    UpLoadThread &makeThread(bool crypt = false, const QString &key = QString(),
                             bool useUploaded2 = false)
    {
        // The thread gets the file list by pointer, so files added after makeThread are still
        // visible to it.
        m_thread = std::make_unique<UpLoadThread>(useUploaded2, &m_files, &m_user, &m_client,
                                                  m_dao.get(), crypt, key, nullptr);
        m_thread->setPercentWorker(&m_percent);
        return *m_thread;
    }

    /** Starts the thread and runs events until it has finished. */
    bool runToEnd(UpLoadThread &thread, int timeoutMs = 120000)
    {
        // The spy is created before start, so it is already connected when the thread ends.
        QSignalSpy finished(&thread, &QThread::finished);
        thread.start();
        // isFinished also accepts a thread that ended without wait seeing a new signal.
        return finished.wait(timeoutMs) || thread.isFinished();
    }

    QString remoteFolder() const { return QStringLiteral("/data/%1").arg(m_client.getId()); }

    /** Every entry below the customer's server folder, relative, sorted. */
    QStringList serverEntries() const
    {
        QStringList entries;
        const QString root = m_sshd->serverPath(remoteFolder());
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(root).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }

    QString serverFile(const QString &name) const
    {
        return m_sshd->serverPath(remoteFolder() + QLatin1Char('/') + name);
    }

    static QString sha1sum(const QString &path)
    {
        QByteArray output;
        testfiles::runProgram(QStringLiteral("sha1sum"), {path}, &output);
        // sha1sum prints the digest before the first blank, so this returns just the hex digest.
        return QString::fromLatin1(output).section(QLatin1Char(' '), 0, 0);
    }

    FakeService m_fake;
    std::unique_ptr<LoopbackNetworkManager> m_network;
    QTemporaryDir m_wrapperDir;
    QString m_realOpenssl;
    // Counts tests across the run; only init increments it.
    int m_serial = 0;

    MyUser m_user;
    MyClient m_client;
    PercentWorker m_percent;
    std::vector<std::unique_ptr<MyFichier>> m_records;
    QVector<MyFichier *> m_files;
    std::unique_ptr<ProgressWindow> m_window;
    std::unique_ptr<DaoFichierV2> m_dao;
    std::unique_ptr<UpLoadThread> m_thread;
};
