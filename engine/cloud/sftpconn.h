#pragma once

#include "metaconn.h"

#include <memory>

class CkSFtpW;

/** A connection handle paired with its kit object; nothing creates one. */
class SftpConn : public MetaConn
{
    Q_OBJECT

public:
    SftpConn();
    ~SftpConn() override;
    std::unique_ptr<CkSFtpW> kit;
};
