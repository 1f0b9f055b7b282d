#pragma once

#include "abstractfile.h"

#include <memory>

class CkSFtpFileW;

/** A file handle paired with its kit object; nothing creates one. */
class SftpFile : public AbstractFile
{
    Q_OBJECT

public:
    SftpFile();
    ~SftpFile() override;
    std::unique_ptr<CkSFtpFileW> kit;
};
