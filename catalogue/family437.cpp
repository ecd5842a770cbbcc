// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// Command family 437: nearly everything travels as CCMD with separate get and set codes.
// Camera offset and working area are command groups: one command moves both axes.
// Unlike family 157, every unit text of this family goes through translation.

void ZelCommonInterface::init437(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"STATUS", "状态", {}, intValue(0), 0, 0, 0, UnCMD},
        {"DEVICE_STATUS", "电机状态", {}, text(), 4, 0, 1, CCMD},
        {"TCP_PORT", "端口", {}, intValue(9100), 0, 0, 0, UnCMD},
        {"FILE_PREVIEW", "预览", {}, emptyBytes(), 0, 0, 0, UnCMD},
        {"TASK_FILE_INFO", "工作文件", {}, emptyJson(), 0, 0, 0, UnCMD},
        {"GET_QRCODE", "获取二维码", {}, none(), 11, 0, 1, CCMD},
        {"QRCODE_FILE", "二维码文件", {}, text(), 55, 55, 1, CCMD},
        {"TASK_COPIES", "份数", translatedUnit("份"), intValue(1), 30, 30, 1, CCMD},
        {"TASK_PPLT", "pplt", {}, text(), 0, 1, 1, PPLT},
        {"TASK_STOP", "停止", {}, intValue(2), 27, 27, 1, CCMD},
        {"TASK_PAUSE", "暂停", {}, intValue(0), 27, 27, 1, CCMD},
        {"TASK_RESUME", "继续", {}, intValue(1), 27, 27, 1, CCMD},
        {"TASK_MODE", "任务模式", {}, intValue(0), 32, 32, 1, CCMD},
        {"LAST_TIME", "", {}, now(), 0, 0, 0, UnCMD},
        {"CONNECT_MODE", "连接方式", {}, text(), 0, 0, 0, UnCMD},
        {"DEVICE_CLOUD", "数据上传", {}, emptyJson(), 0, 0, 0, UnCMD},
        {"WORK_MODE", "切割质量", {}, uintValue(0), 64, 23, 1, CCMD,
         {"QComboBox", "   速度优先;   平衡;   精度优先"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// Four identity texts, each read by a command of its own, whereas info_157() fetches its fields
// through one DEVICE_INFO command. FIRMWARE has write code 0 and can only be read. For the other
// three the read code is the write code plus one, for example 45 reads DEVICE_ID and 44 writes it.
void ZelCommonInterface::info_437(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"FIRMWARE", "固件版本", {}, text(), 51, 0, 1, CCMD, {"QLineEdit"}},
        {"DEVICE_ID", "机器编号", {}, text(), 45, 44, 1, CCMD, {"QLineEdit"}},
        {"PCB_ID", "PCB编号", {}, text(), 47, 46, 1, CCMD, {"QLineEdit"}},
        {"PCB_VERSION", "PCB版本", {}, text(), 49, 48, 1, CCMD, {"QLineEdit"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// The two axes only hold values: the CAMERA_OFFSET row owns the commands, 16 to read and 15 to
// write, and its member list fixes that x comes before y. Changing one axis therefore sends both,
// so the other must hold the machine's current value first. No editor factor is given, unlike the
// 0.005 of family 157.
void ZelCommonInterface::camera_offset_437(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"CAMERA_OFFSET_X", "x", {}, doubleValue(0.0), 0, 0, 0, UnCMD,
         {"QDoubleSpinBox", nullptr, {}, real(-1000.0), real(1000.0)}},
        {"CAMERA_OFFSET_Y", "y", {}, doubleValue(0.0), 0, 0, 0, UnCMD,
         {"QDoubleSpinBox", nullptr, {}, real(-1000.0), real(1000.0)}},
        {"CAMERA_OFFSET", "摄像头偏移", translatedUnit("(mm x mm)"), memberKeys(), 16, 15, 1, CCMD,
         {"QGroupBox"}, {"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}, WidgetOrder::AfterMembers},
    };
    // clang-format on
    registerRows(device, rows);
}

// The reverse arrangement of the camera offset: each axis has its own commands (61 and 20 for x,
// 62 and 21 for y), and SCALE merely groups them on screen. One axis can be written without
// touching the other. The value is the factor itself, so 1.0 means unscaled, where family 157
// holds 10000.
void ZelCommonInterface::scale_437(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"SCALE_X", "x", {}, doubleValue(1.0), 61, 20, 1, CCMD,
         {"QDoubleSpinBox", nullptr, {}, integer(0), integer(200)}},
        {"SCALE_Y", "y", {}, doubleValue(1.0), 62, 21, 1, CCMD,
         {"QDoubleSpinBox", nullptr, {}, integer(0), integer(200)}},
        {"SCALE", "缩放", {}, none(), 0, 0, 0, UnCMD, {"QGroupBox"}, {"SCALE_X", "SCALE_Y"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// Grouped like the camera offset: WORKAREA reads both sizes with 63 and writes both with 22, x
// first. Values have no editor factor, while family 157 halves its device value, so a width of 600
// mm is 600 here and 1200 there.
void ZelCommonInterface::work_area_437(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"WORKAREA_X", "x", {}, doubleValue(0.0), 0, 0, 0, UnCMD,
         {"QDoubleSpinBox", nullptr, {}, integer(10), integer(10000)}},
        {"WORKAREA_Y", "y", {}, doubleValue(0.0), 0, 0, 0, UnCMD,
         {"QDoubleSpinBox", nullptr, {}, integer(10), integer(10000)}},
        {"WORKAREA", "幅宽", translatedUnit("(mm x mm)"), memberKeys(), 63, 22, 1, CCMD, {"QGroupBox"},
         {"WORKAREA_X", "WORKAREA_Y"}},
    };
    // clang-format on
    registerRows(device, rows);
}
