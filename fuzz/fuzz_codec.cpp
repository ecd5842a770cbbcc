// SPDX-License-Identifier: LGPL-3.0-or-later
// Records of every command type holding values of every kind, through their read and write
// commands and back through reply decoding.
#include "codecharness.h"
#include "fuzzenvironment.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    ZelFuzz::setUpEnvironment(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZelFuzz::report(ZelFuzz::exerciseCodec(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
