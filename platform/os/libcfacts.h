#pragma once

#include <QString>

/** Small facts the C library answers directly. */
class LibcFacts
{
public:
    /** True when the module is already loaded in this process and exports the function. */
    static bool isSymbolLoaded(const QString &module, const char *function);
    /** The character set of the current locale (nl_langinfo(CODESET)), as "UTF-8". */
    static QString codeSetName();
    /** The file-system id of "/" in upper-case hexadecimal without leading zeros; empty on failure.
     */
    static QString rootFileSystemId();

private:
    LibcFacts() = delete;
};
