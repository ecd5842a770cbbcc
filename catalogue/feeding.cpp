// SPDX-License-Identifier: LGPL-3.0-or-later
#include "catalogueentry_p.h"
#include <ZelDevice/zelcommoninterface.h>

using namespace ZelCatalogue;

// The sheet feeder (codes 133 to 138), shown as one tab. In the tab the feeding speed comes
// before the air-pump delay, the reverse of their registration.
void ZelCommonInterface::feed_157(ZelDeviceInterface *device)
{
    // clang-format off
    static const Row rows[] = {
        {"AUTO_FEED", "自动送料", {}, uintValue(0), 134, 134, 1, CMD,
         {"QComboBox", "   关;   开"}},
        {"FEED_MODEL", "送料模式", {}, uintValue(0), 133, 133, 1, CMD,
         {"QComboBox", "   同步送料;   异步送料"}},
        {"FEED_LENGTH", "送料距离", plain("mm"), uintValue(0), 135, 135, 1, CMD, {"QSpinBox"}},
        {"FEED_CENTER", "横梁中心距离", plain("mm"), uintValue(0), 136, 136, 1, CMD,
         {"QSpinBox"}},
        {"FAN_DELAY", "气泵延时", plain("ms"), uintValue(0), 137, 137, 1, CMD,
         {"QSpinBox", nullptr, {}, integer(0), integer(10000)}},
        {"FEED_SPEED", "送料速度", plain("mm/s"), uintValue(0), 138, 138, 1, CMD, {"QSpinBox"}},
        {"FEED", "送料", {}, none(), 0, 0, 0, UnCMD, {"QTabWidget"},
         {"AUTO_FEED", "FEED_MODEL", "FEED_LENGTH", "FEED_CENTER", "FEED_SPEED", "FAN_DELAY"}},
    };
    // clang-format on
    registerRows(device, rows);
}
