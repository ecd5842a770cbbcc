// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// Builds a ready device object: initInstance() allocates it, has init157() fill it, and returns
// it. init157() lists the basic parameters of the machine as a table of rows and passes the table
// to registerRows(). Of the three numbers in a row, the first is the read code, the second the
// write code and the third how many codes the value spans; rows marked UnCMD carry zeros, since no
// command belongs to them. The groups in the other functions, such as the feeder or the tool
// holders, are not registered here and need their own calls.
ZelDeviceInterface *ZelCommonInterface::initInstance()
{
    // Nothing here keeps or deletes the object, so its lifetime is up to the caller.
    auto *device = new ZelCommonInterface();
    init157(device);
    return device;
}

// Status, link, job, task commands, origin, heartbeat, job preview, cutting quality, travel
// speed and the cloud record. The task commands are presets: the value is the argument.
void ZelCommonInterface::init157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"STATUS", "状态", {}, intValue(0), 0, 0, 0, UnCMD},
        {"TCP_PORT", "端口", {}, intValue(9100), 0, 0, 0, UnCMD},
        {"CONNECT_MODE", "连接方式", {}, text(), 0, 0, 0, UnCMD},
        {"QRCODE_COPIES", "份数", translatedUnit("份"), intValue(1), 54, 54, 1, CCMD},
        {"QRCODE_FILE", "二维码文件", {}, text(), 55, 55, 1, CCMD},
        {"TASK_COPIES", "份数", translatedUnit("份"), intValue(1), 1, 1, 1, NUM},
        {"TASK_PLT", "plt", {}, text(), 1, 1, 1, PLT},
        {"TASK_STOP", "停止", {}, intValue(2), 125, 125, 1, CMD},
        {"TASK_PAUSE", "暂停", {}, intValue(0), 125, 125, 1, CMD},
        {"TASK_RESUME", "继续", {}, intValue(1), 125, 125, 1, CMD},
        {"QR_PLT", "QR PLT", {}, text(), 1, 1, 1, QRPLT},
        {"FLAG_POINT", "设原点", {}, intValue(1), 87, 87, 1, CMD},
        {"BACK_FLAG_POINT", "回原点", {}, intValue(1), 93, 93, 1, CMD},
        {"TASK_MODE", "任务模式", {}, intValue(0), 0, 0, 0, UnCMD},
        {"LAST_TIME", "", {}, now(), 0, 0, 0, UnCMD},
        {"HEARTBEAT", "心跳", translatedUnit("秒"), intValue(2), 1010, 1010, 1, CCMD},
        {"FILE_PREVIEW", "预览", {}, emptyBytes(), 0, 0, 0, UnCMD},
        {"TASK_FILE_INFO", "工作文件", {}, emptyJson(), 0, 0, 0, UnCMD},
        {"WORK_MODE", "切割质量", {}, uintValue(0), 27, 27, 1, CMD,
         {"QComboBox", "   速度优先;   平衡;   精度优先"}},
        {"PU_SPEED", "PU 速度", {}, uintValue(0), 26, 26, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(10), integer(700)}},
        {"DEVICE_CLOUD", "数据上传", {}, emptyJson(), 0, 0, 0, UnCMD},
    };
    // clang-format on
    registerRows(device, rows);
}
