#include "myzipprogress.h"

MyZipProgress::MyZipProgress(Connection *owner)
    : QObject(nullptr)
    , owner(owner)
{
}

MyZipProgress::~MyZipProgress() = default;
