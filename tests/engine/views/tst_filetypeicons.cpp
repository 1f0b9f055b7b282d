// Every picture Util::FileTypeIcon can name is in the program's resources.
#include "engine/common/util.h"

#include "testrunner.h"

#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QTest>

class FileTypeIconTest : public QObject
{
    Q_OBJECT

private slots:
    void everyKindLoads_data();
    void everyKindLoads();
    void everyKindHasItsOwnPicture();

private:
    // One static list feeds both the data rows and the distinct-picture check, so both see the
    // same names.
    static const QStringList &samples();
};

const QStringList &FileTypeIconTest::samples()
{
    // One name for each ending the function knows, and one it does not.
    static const QStringList names{"a.zip",  "a.txt", "a.pdf",  "a.doc", "a.docx", "a.xls",
                                   "a.xlsx", "a.htm", "a.html", "a.psd", "a.avi",  "a.mp3",
                                   "a.wav",  "a.JPG", "a.JPEG", "a.jpg", "a.jpeg", "a.bmp",
                                   "a.gif",  "a.png", "a.PNG",  "a.exe", "a.com",  "unknown.bin"};
    return names;
}

void FileTypeIconTest::everyKindLoads_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : samples())
        QTest::newRow(qPrintable(name)) << name;
}

void FileTypeIconTest::everyKindLoads()
{
    QFETCH(QString, name);
    const QString path = Util::FileTypeIconPath(name);
    // The path is the failure message, so a missing resource is named in the output.
    QVERIFY2(!QPixmap(path).isNull(), qPrintable(path));
    const QIcon icon = Util::FileTypeIcon(name);
    QVERIFY(!icon.isNull());
    // The icon must also yield a 16 by 16 pixmap, not just be non-null.
    QVERIFY(!icon.pixmap(16, 16).isNull());
}

void FileTypeIconTest::everyKindHasItsOwnPicture()
{
    QSet<QString> paths;
    QSet<QByteArray> pictures;
    for (const QString &name : samples()) {
        const QString path = Util::FileTypeIconPath(name);
        // Several names share a path, for example the upper- and lower-case endings; each file is
        // read once.
        if (paths.contains(path))
            continue;
        paths.insert(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        pictures.insert(file.readAll());
    }
    // The 24 names map to 11 distinct paths.
    QCOMPARE(paths.size(), 11);
    // Distinct file contents as well, so no two paths hold the same picture.
    QCOMPARE(pictures.size(), paths.size());
}

PARVOX_TEST_CLASS(FileTypeIconTest)
#include "tst_filetypeicons.moc"
