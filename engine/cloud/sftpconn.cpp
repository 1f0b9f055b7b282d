/*
 * Gives each connection handle its own kit client, freed with it.
 */
#include "sftpconn.h"

#include "platform/kit/cksftpw.h"

SftpConn::SftpConn()
    : kit(std::make_unique<CkSFtpW>())
{
}

SftpConn::~SftpConn() = default;
