/*
 * Creates the kit object of each connection, file and folder handle at construction and frees it
 * when the handle is destroyed.
 */
#include "sftphandles.h"

#include "platform/kit/cksftpdirw.h"
#include "platform/kit/cksftpfilew.h"
#include "platform/kit/cksftpw.h"

SftpConn::SftpConn()
    : kit(std::make_unique<CkSFtpW>())
{
}

SftpConn::~SftpConn() = default;

SftpFile::SftpFile()
    : kit(std::make_unique<CkSFtpFileW>())
{
}

SftpFile::~SftpFile() = default;

SftpDir::SftpDir()
    : kit(std::make_unique<CkSFtpDirW>())
{
}

SftpDir::~SftpDir() = default;
