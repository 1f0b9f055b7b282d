#pragma once

#include <QDialog>
#include <QString>

/**
 * The end of the downloads, shown in a PopUpDialog: a success text, a ticked
 * "Ouvrir le répertoire de destination" box and an "OK" button that opens the
 * destination folder in the file browser when the box is ticked.
 */
class DownEndWidget : public QDialog
{
    Q_OBJECT

public:
    DownEndWidget(const QString &dossier, QWidget *parent = nullptr);
    ~DownEndWidget() override;
};
