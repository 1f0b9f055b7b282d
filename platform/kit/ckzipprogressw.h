#pragma once

#include "ckbaseprogressw.h"

/**
 * Callbacks of the zip object. The per-entry callbacks come with the zip
 * operations; until then only the shared ones exist.
 */
class CkZipProgressW : public CkBaseProgressW
{
};
