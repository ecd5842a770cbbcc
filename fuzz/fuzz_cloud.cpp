// SPDX-License-Identifier: LGPL-3.0-or-later
// Cloud reply statuses and bodies into the registration's three reply handlers.
#include "cloudharness.h"
#include "fuzzenvironment.h"
#include "reuseddevice.h"

namespace {
ZelFuzz::ReusedDevice *device = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    device = new ZelFuzz::ReusedDevice;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelFuzz::report(ZelFuzz::feedCloudReplies(
            device->device(), QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    device->reset();
    return 0;
}
