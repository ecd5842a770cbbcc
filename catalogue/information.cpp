// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// Machine identity. "DEVICE_INFO" reads all six in one command (code 2); its member order is
// the order of the fields in the reply.
void ZelCommonInterface::info_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"FIRMWARE", "固件版本", {}, text(), 0, 0, 1, CCMD, {"QLineEdit"}},
        {"DEVICE_ID", "机器编号", {}, text(), 0, 44, 1, CCMD, {"QLineEdit"}},
        {"PCB_ID", "PCB编号", {}, text(), 0, 46, 1, CCMD, {"QLineEdit"}},
        {"PCB_VERSION", "PCB版本", {}, text(), 0, 48, 1, CCMD, {"QLineEdit"}},
        {"DEVICE_CONFIG_NO", "配置号", {}, text(), 0, 0, 0, UnCMD, {"QLabel"}},
        {"DEVICE_MODEL", "型号", {}, text("Zel-RB3100View"), 0, 0, 0, UnCMD, {"QLabel"}},
        {"DEVICE_INFO", "机器信息", {}, memberKeys(), 2, 0, 1, CCMD, {},
         {"DEVICE_MODEL", "DEVICE_ID", "PCB_ID", "PCB_VERSION", "FIRMWARE", "DEVICE_CONFIG_NO"}},
    };
    // clang-format on
    registerRows(device, rows);
}
