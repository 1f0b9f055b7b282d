/*
 * Gives each folder handle its own kit listing object, freed with it.
 */
#include "sftpdir.h"

#include "platform/kit/cksftpdirw.h"

SftpDir::SftpDir()
    : kit(std::make_unique<CkSFtpDirW>())
{
}

SftpDir::~SftpDir() = default;
