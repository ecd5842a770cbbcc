// SPDX-License-Identifier: LGPL-3.0-or-later
// The cloud client's replies (statuses, headers, bodies in parts, network errors) through a
// fake service, into a model device object that registers with it.
#include "cloudclientharness.h"
#include "fuzzenvironment.h"
#include "reuseddevice.h"
#include "testhooks_p.h"

namespace {
ZelFuzz::ReusedDevice *device = nullptr;
ZelFuzz::FakeCloud *cloud = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    // A lookup without an answer is asked again on the next turn of the event loop.
    static ZelTestHooks::LookupRetryDelay noWait(0);
    device = new ZelFuzz::ReusedDevice;
    cloud = new ZelFuzz::FakeCloud;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelFuzz::report(ZelFuzz::feedCloudClient(
            device->device(), *cloud,
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    // Requests left open go without an answer, before the device is settled.
    cloud->network()->dropOpen();
    device->reset();
    return 0;
}
