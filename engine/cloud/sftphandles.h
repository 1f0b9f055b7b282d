#pragma once

#include "metacloud.h"

#include <memory>

class CkSFtpDirW;
class CkSFtpFileW;
class CkSFtpW;

// Handle pairs of the opaque bases and a kit object; nothing creates them.

class SftpConn : public MetaConn
{
    Q_OBJECT

public:
    SftpConn();
    ~SftpConn() override;
    std::unique_ptr<CkSFtpW> kit;
};

class SftpFile : public AbstractFile
{
    Q_OBJECT

public:
    SftpFile();
    ~SftpFile() override;
    std::unique_ptr<CkSFtpFileW> kit;
};

class SftpDir : public AbstractDir
{
    Q_OBJECT

public:
    SftpDir();
    ~SftpDir() override;
    std::unique_ptr<CkSFtpDirW> kit;
};
