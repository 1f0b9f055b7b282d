#pragma once

#include <QObject>
#include <QString>

/** The QObject base of the remote-store family: three texts and nothing else. */
class MetaCloud : public QObject
{
    Q_OBJECT

public:
    MetaCloud();
    ~MetaCloud() override;

    /** Empty; nothing sets it. */
    QString extra;
    /** The protocol word the factory was asked for, lower-cased; empty for a plain object. */
    QString protocol;
    /** Empty; nothing sets it. GetConnectionInfo shows it after the protocol. */
    QString label;
};
