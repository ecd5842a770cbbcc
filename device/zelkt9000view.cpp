// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

ZelKT9000View::ZelKT9000View(QObject *parent)
    : ZelCommonInterface(parent)
{
}

// Defaulted out of line, so the destructor is emitted in this file.
ZelKT9000View::~ZelKT9000View() = default;

int ZelKT9000View::icon()
{
    return 0xE624;
}
