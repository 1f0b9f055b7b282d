/*
 * Builds one cell of the personal files table and picks file-type icons. A static table, built on
 * first use, maps extensions to icon file names, and cheminIcone looks up the text after the last
 * dot, falling back to a generic icon. The constructor lays out a check box, then either a flat
 * DossierPB with the folder icon or an icon label and a name label. A padlock follows when the
 * file is marked encrypted, and a stretch keeps everything to the left. Only folder rows answer a
 * left double click, through sigDoubleClick().
 */
#include "tablewidgetfileitem.h"

#include "cellstyle.h"
#include "dossierpb.h"

#include "client/core/myfichier.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

namespace {

const QHash<QString, QString> &iconesParExtension()
{
    // Built once, on the first call; C++11 makes this initialisation thread-safe.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        const auto ajouter
            = [&t](std::initializer_list<const char *> extensions, const char *icone) {
                  for (const char *e : extensions)
                      t.insert(QLatin1String(e), QLatin1String(icone));
              };
        ajouter({"txt", "rtf", "odt"}, "txt.png");
        ajouter({"doc", "docx"}, "doc.png");
        ajouter({"exe"}, "application.png");
        ajouter({"zip", "gz", "bz2", "rar", "xz", "7z"}, "zip.png");
        ajouter({"mp3", "wav"}, "music.png");
        ajouter({"pdf"}, "pdf.png");
        ajouter({"jpg", "jpeg", "png", "gif", "bmp"}, "picture.png");
        ajouter({"psd"}, "psd.png");
        ajouter({"xls", "csv", "xlsx"}, "xls.png");
        ajouter({"mov", "avi", "mp4", "flv"}, "film.png");
        return t;
    }();
    return table;
}

} // namespace

QString TableWidgetFileItem::cheminIcone(const QString &name)
{
    // "archive.tar.gz" looks up "gz" and gets zip.png. "README" has no dot and gets
    // application.png. "photo.JPG" misses because case counts, and gets txt.png, as does a name
    // ending in a dot.
    const int point = name.lastIndexOf(QLatin1Char('.'));
    const QString fichier = point < 0
        ? QStringLiteral("application.png")
        : iconesParExtension().value(name.mid(point + 1), QStringLiteral("txt.png"));
    return QStringLiteral(":/icones/icones/filetype/") + fichier;
}

TableWidgetFileItem::TableWidgetFileItem(MyFichier *fichier, const QString &name,
                                         MyDossier *dossier, bool isDossier, QWidget *parent,
                                         Qt::WindowFlags flags, int type)
    : TableWidgetWItem(parent, flags, type)
    , m_fichier(fichier)
    , m_dossier(dossier)
    , m_name(name)
    , m_isDossier(isDossier)
    , m_table(parent)
{
    // Created without a parent; the setLayout at the end installs it and gives it to the cell.
    m_layout = new QHBoxLayout;
    m_checkBox = new QCheckBox(this);
    m_layout->addWidget(m_checkBox);
    if (isDossier) {
        const QIcon icone(QPixmap(QStringLiteral(":/icones/icones/directory.png")));
        m_dossierPB = new DossierPB(icone, name, this);
        m_dossierPB->setFlat(true);
        m_layout->addWidget(m_dossierPB);
    } else {
        m_iconLabel = new QLabel(this);
        m_iconLabel->setPixmap(QPixmap(cheminIcone(name)));
        m_layout->addWidget(m_iconLabel);
        m_nameLabel = new QLabel(name, this);
        m_nameLabel->setFont(CellStyle::tahoma(8));
        m_layout->addWidget(m_nameLabel);
    }
    // Only a value of exactly 1 shows the padlock. A null file, as in a folder row, skips the
    // check.
    if (fichier && fichier->getCrypted() == 1) {
        m_cadenas = new QLabel(this);
        m_cadenas->setPixmap(QPixmap(QStringLiteral(":/icones/icones/lockclose.png"))
                                 .scaledToHeight(20, Qt::FastTransformation));
        m_layout->addWidget(m_cadenas);
    }
    m_layout->addStretch();
    m_layout->setContentsMargins(2, 1, 2, 1);
    setLayout(m_layout);
}

TableWidgetFileItem::~TableWidgetFileItem() = default;

void TableWidgetFileItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The left button must still be held, and the row must be a folder.
    if ((event->buttons() & Qt::LeftButton) && m_isDossier)
        emit sigDoubleClick();
}
