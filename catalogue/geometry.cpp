// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// One device unit of an offset is 0.005 mm; the offsets span three codes each.
static constexpr double MillimetresPerOffsetUnit = 0.005;

void ZelCommonInterface::camera_offset_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"CAMERA_OFFSET_X", "x", {}, uintValue(0), 11, 11, 3, CMD,
         {"QDoubleSpinBox", nullptr, real(MillimetresPerOffsetUnit), integer(-1000),
          integer(1000)}},
        {"CAMERA_OFFSET_Y", "y", {}, uintValue(0), 14, 14, 3, CMD,
         {"QDoubleSpinBox", nullptr, real(MillimetresPerOffsetUnit), integer(-1000),
          integer(1000)}},
        {"CAMERA_OFFSET", "摄像头偏移", plain("(mm x mm)"), none(), 0, 0, 0, UnCMD,
         {"QGroupBox"}, {"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}},
        // Write-only, and not part of the group.
        {"FACTORY_SET", "出厂设置", {}, intValue(0), 0, 67, 1, CCMD},
    };
    // clang-format on
    registerRows(device, rows);
}

void ZelCommonInterface::tool_space_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"TOOL_SPACE_X", "x", {}, uintValue(0), 5, 5, 3, CMD,
         {"QDoubleSpinBox", nullptr, real(MillimetresPerOffsetUnit), integer(-1000),
          integer(1000)}},
        {"TOOL_SPACE_Y", "y", {}, uintValue(0), 8, 8, 3, CMD,
         {"QDoubleSpinBox", nullptr, real(MillimetresPerOffsetUnit), integer(-1000),
          integer(1000)}},
        {"TOOL_SPACE", "工具偏移", plain("(mm x mm)"), none(), 0, 0, 0, UnCMD, {"QGroupBox"},
         {"TOOL_SPACE_X", "TOOL_SPACE_Y"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// The working width in mm is half the device value.
void ZelCommonInterface::work_area_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"WORKAREA_X", "x", {}, uintValue(0), 28, 28, 1, CMD,
         {"QLineEdit", nullptr, real(0.5)}},
        {"WORKAREA_Y", "y", {}, uintValue(0), 29, 29, 1, CMD,
         {"QLineEdit", nullptr, real(0.5)}},
        {"WORKAREA", "幅宽", plain("(mm x mm)"), none(), 0, 0, 0, UnCMD, {"QGroupBox"},
         {"WORKAREA_X", "WORKAREA_Y"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// A scale value of 10000 is a factor of 1.
void ZelCommonInterface::scale_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"SCALE_X", "x", {}, uintValue(0), 24, 24, 1, CMD, {"QLineEdit", nullptr, real(0.0001)}},
        {"SCALE_Y", "y", {}, uintValue(0), 25, 25, 1, CMD, {"QLineEdit", nullptr, real(0.0001)}},
        {"SCALE", "缩放", {}, none(), 0, 0, 0, UnCMD, {"QGroupBox"}, {"SCALE_X", "SCALE_Y"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// Jog commands: written and sent by move(), never shown.
void ZelCommonInterface::move_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"MOVE_X", "X 移动", {}, intValue(0), 82, 82, 1, CMD},
        {"MOVE_Y", "Y 移动", {}, intValue(0), 83, 83, 1, CMD},
    };
    // clang-format on
    registerRows(device, rows);
}
