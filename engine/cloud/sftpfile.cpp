/*
 * Gives each file handle its own kit file object, freed with it.
 */
#include "sftpfile.h"

#include "platform/kit/cksftpfilew.h"

SftpFile::SftpFile()
    : kit(std::make_unique<CkSFtpFileW>())
{
}

SftpFile::~SftpFile() = default;
