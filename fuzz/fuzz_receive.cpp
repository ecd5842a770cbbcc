// SPDX-License-Identifier: LGPL-3.0-or-later
// Arbitrary bytes from the machine, in arbitrary arrivals, into a model device object.
#include "fuzzenvironment.h"
#include "receiveharness.h"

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
    ZelFuzz::report(ZelFuzz::feedReceivePath(
            device.data(), QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
