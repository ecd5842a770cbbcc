// SPDX-License-Identifier: LGPL-3.0-or-later
// What a host hands a device object: values for setValue of every record, text typed into
// every editor, and descriptors of any shape read and bound to editors.
#include "fuzzenvironment.h"
#include "hostinputharness.h"
#include "reuseddevice.h"

namespace {
ZelFuzz::ReusedDevice *device = nullptr;
ZelFuzz::HostInputFixture *fixture = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv, ZelFuzz::Application::Widgets);
    device = new ZelFuzz::ReusedDevice;
    fixture = new ZelFuzz::HostInputFixture(device->device());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelFuzz::report(ZelFuzz::feedHostInput(
            *fixture, QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    device->reset();
    return 0;
}
