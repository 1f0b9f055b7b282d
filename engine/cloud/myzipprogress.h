#pragma once

#include "platform/kit/ckzipprogressw.h"

#include <QObject>

class Connection;

/**
 * The zip object's callback object, one per Connection. The archive
 * callbacks come with the zip operations; until then it keeps its owner and
 * lets every call go on.
 */
class MyZipProgress : public QObject, public CkZipProgressW
{
    Q_OBJECT

public:
    explicit MyZipProgress(Connection *owner);
    ~MyZipProgress() override;

    /** The back-end that owns this object. */
    Connection *owner;
};
