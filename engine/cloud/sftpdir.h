#pragma once

#include "abstractdir.h"

#include <memory>

class CkSFtpDirW;

/** A folder handle paired with its kit object; nothing creates one. */
class SftpDir : public AbstractDir
{
    Q_OBJECT

public:
    SftpDir();
    ~SftpDir() override;
    std::unique_ptr<CkSFtpDirW> kit;
};
