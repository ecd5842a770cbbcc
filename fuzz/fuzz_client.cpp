// SPDX-License-Identifier: LGPL-3.0-or-later
// A host's client layer on a model device object: its requests and jobs matched against
// whatever the machine answers, in any order with the link's events.
#include "clientharness.h"
#include "fuzzenvironment.h"
#include "reuseddevice.h"

namespace {
ZelFuzz::ReusedDevice *device = nullptr;
ZelFuzz::ClientKeys *keys = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    device = new ZelFuzz::ReusedDevice;
    keys = new ZelFuzz::ClientKeys(device->device());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString fault;
    {
        ZelFuzz::ClientRun run(device->device(), *keys);
        fault = run.feed(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    }
    ZelFuzz::report(fault);
    device->reset();
    return 0;
}
