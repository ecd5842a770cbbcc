// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

class ZelDeviceProperty;

// How many of a reply's values ZelDeviceProperty::set_decode(QStringList) reads for a record,
// at least 2: it reads none past them and compares their number only with numbers up to it,
// so a reply's list cut there decodes as the whole list does.
int zelDecodedValueCount(ZelDeviceProperty &record);
