// SPDX-License-Identifier: LGPL-3.0-or-later
#include "modulepath_p.h"

#include <QtCore/QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace ZelPlatform {

// Asks the system's loader which module contains the address, then makes the reported name
// absolute; each failure yields an empty text.
QString moduleFileHolding(const void *address)
{
#if defined(Q_OS_WIN)
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the name argument an address, hence the cast; UNCHANGED_REFCOUNT takes no
    // reference, so no FreeLibrary is due.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                  | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module))
        return QString();
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(module, path, DWORD(sizeof path / sizeof *path));
    // A truncated path returns the full buffer size (1040 for MAX_PATH 260), so equality means
    // failure.
    if (length == 0 || length >= sizeof path / sizeof *path)
        return QString();
    return QFileInfo(QString::fromWCharArray(path, int(length))).absoluteFilePath();
#elif defined(Q_OS_UNIX)
    Dl_info info{};
    // Unlike most POSIX calls, dladdr returns 0 on failure.
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
#else
    Q_UNUSED(address)
    return QString();
#endif
}

} // namespace ZelPlatform
