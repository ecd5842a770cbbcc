// SPDX-License-Identifier: LGPL-3.0-or-later
// The live channel's texts, with the task reports and previews that change what an answer
// carries, into a model device object registered with a fake service.
#include "cloudclientharness.h"
#include "fuzzenvironment.h"
#include "livechannelharness.h"
#include "reuseddevice.h"

namespace {
ZelFuzz::ReusedDevice *device = nullptr;
ZelFuzz::FakeCloud *cloud = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    device = new ZelFuzz::ReusedDevice;
    cloud = new ZelFuzz::FakeCloud;
    // The live channel reaches no service, so the answers a text prompts are made and dropped;
    // the registration's own requests go unanswered.
    device->device()->setCorvoCloud(cloud->client(), QString());
    device->device()->connect_websocket();
    cloud->network()->dropOpen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelFuzz::report(ZelFuzz::feedLiveChannel(
            device->device(), cloud->network(),
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    device->reset();
    return 0;
}
