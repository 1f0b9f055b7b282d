#pragma once

#include <QDialog>

#include <memory>

class Ui_aproposdialog;

/**
 * The "A Propos" box of the tray menu: the logo, the application name and
 * version, the maker's notices, the account notice and the site's host name.
 * Modeless; "Fermer" hides it. Holds nothing but its widgets, so it may be
 * deleted at any time.
 */
class aproposdialog : public QDialog
{
    Q_OBJECT

public:
    explicit aproposdialog(QWidget *parent = nullptr);
    ~aproposdialog() override;

public slots:
    void OnFermer();

private:
    std::unique_ptr<Ui_aproposdialog> ui;
};
