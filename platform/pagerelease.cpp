// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pagerelease_p.h"

#include <QtCore/QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

// On Linux, madvise(MADV_DONTNEED) drops the pages of a private mapping at once. Elsewhere the
// memory goes back when the whole allocation is freed, as with any other buffer.
namespace ZelPlatform {

bool canReleasePages()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

std::size_t pageSize()
{
#ifdef Q_OS_LINUX
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
#else
    return 4096;
#endif
}

bool releasePages(void *from, std::size_t length)
{
#ifdef Q_OS_LINUX
    return ::madvise(from, length, MADV_DONTNEED) == 0;
#else
    Q_UNUSED(from)
    Q_UNUSED(length)
    return false;
#endif
}

} // namespace ZelPlatform
