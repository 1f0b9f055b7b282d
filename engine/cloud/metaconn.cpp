/*
 * Gives MetaConn default construction and destruction and adds nothing else.
 */
#include "metaconn.h"

MetaConn::MetaConn() = default;

MetaConn::~MetaConn() = default;
