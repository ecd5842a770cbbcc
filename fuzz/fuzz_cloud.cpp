// SPDX-License-Identifier: LGPL-3.0-or-later
// Cloud reply statuses and bodies into the registration's three reply handlers.
#include "cloudharness.h"
#include "fuzzenvironment.h"

#include <QtCore/QScopedPointer>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QScopedPointer<ZelCommonInterface> device(ZelFuzz::newModelDevice());
    if (!device)
        ZelFuzz::report(QStringLiteral("initInstance gave no device object"));
    ZelFuzz::report(ZelFuzz::feedCloudReplies(
            device.data(), QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
