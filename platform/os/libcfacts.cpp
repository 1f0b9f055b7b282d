/*
 * Thin wrappers over dlopen, nl_langinfo and statvfs, each giving false or an empty string when
 * its call fails.
 */
#include "libcfacts.h"

#include <dlfcn.h>
#include <langinfo.h>
#include <sys/statvfs.h>

bool LibcFacts::isSymbolLoaded(const QString &module, const char *function)
{
    // RTLD_NOLOAD finds a module only when it is loaded already, never loads one.
    void *handle = ::dlopen(module.toLocal8Bit().constData(), RTLD_NOLOAD | RTLD_LAZY);
    if (!handle)
        return false;
    // A null function name counts as not found; the handle still holds a reference, so it is
    // closed either way.
    const bool found = function && ::dlsym(handle, function) != nullptr;
    ::dlclose(handle);
    return found;
}

QString LibcFacts::codeSetName()
{
    return QString::fromLatin1(::nl_langinfo(CODESET));
}

QString LibcFacts::rootFileSystemId()
{
    struct statvfs facts = {};
    if (::statvfs("/", &facts) != 0)
        return QString();
    // f_fsid is widened to 64 bits, e.g. 0x1a2b prints as "1A2B".
    return QString::number(quint64(facts.f_fsid), 16).toUpper();
}
