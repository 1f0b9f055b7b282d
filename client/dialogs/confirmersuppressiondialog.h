#pragma once

#include <QDialog>
#include <QString>

/** The "Oui" / "Non" question asked before a sending or a contact is deleted. */
class confirmersuppressionDialog : public QDialog
{
    Q_OBJECT

public slots:
    void on_pbNon_clicked();
    void on_pbOui_clicked();

public:
    confirmersuppressionDialog(const QString &question, QWidget *parent,
                               Qt::WindowFlags flags = Qt::WindowFlags());
    ~confirmersuppressionDialog() override;

private:
    QString m_question;
};
