// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// The pressure editors show grams-force: 19/6 gf per device unit, so 0 to 1900 gf covers
// device values 0 to 600.
static constexpr double GramsForcePerUnit = 3.1666666666666665;

// Tool holder 1: tool type, speed, pressure and rotary-knife calibration, as one tab.
void ZelCommonInterface::sp1_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"SP1_TOOL", "工具类型", {}, uintValue(0), 128, 128, 1, CMD,
         {"QComboBox", "  拖刀;  转刀"}},
        {"SP1_SPEED", "速度", plain("(mm/s)"), uintValue(0), 1, 1, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(10), integer(700)}},
        {"SP1_PRESSURE", "压力", plain("(gf)"), uintValue(0), 2, 2, 1, CMD,
         {"QSpinBox", nullptr, real(GramsForcePerUnit), integer(0), integer(1900)}},
        {"SP1_ANGLE", "转刀校准", plain("(°)"), uintValue(0), 131, 131, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(-360), integer(360)}},
        {"SP1", "SP1", {}, none(), 0, 0, 0, UnCMD, {"QTabWidget"},
         {"SP1_TOOL", "SP1_SPEED", "SP1_PRESSURE", "SP1_ANGLE"}},
    };
    // clang-format on
    registerRows(device, rows);
}

// Tool holder 2: created in another order than its tab shows it; its tool items have no
// leading blanks.
void ZelCommonInterface::sp2_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"SP2_SPEED", "速度", plain("(mm/s)"), uintValue(0), 3, 3, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(10), integer(700)}},
        {"SP2_PRESSURE", "压力", plain("(gf)"), uintValue(0), 4, 4, 1, CMD,
         {"QSpinBox", nullptr, real(GramsForcePerUnit), integer(0), integer(1900)}},
        {"SP2_TOOL", "工具类型", {}, uintValue(0), 129, 129, 1, CMD, {"QComboBox", "拖刀;转刀"}},
        {"SP2_ANGLE", "转刀校准", plain("(°)"), uintValue(0), 132, 132, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(-360), integer(360)}},
        {"SP2", "SP2", {}, none(), 0, 0, 0, UnCMD, {"QTabWidget"},
         {"SP2_TOOL", "SP2_SPEED", "SP2_PRESSURE", "SP2_ANGLE"}},
    };
    // clang-format on
    registerRows(device, rows);
}
