// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

// Hands each reply line unchanged to the common device's decoding.
void ZelKT9000View::decode_cmd(QString line)
{
    ZelCommonInterface::decode_cmd(line);
}
