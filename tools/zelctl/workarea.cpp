// SPDX-License-Identifier: LGPL-3.0-or-later
#include "workarea.h"

#include "devicesession.h"
#include "exitcode.h"
#include "parameterio.h"
#include "parametervalue.h"

#include <ZelDevice/zeldeviceproperty.h>

namespace WorkArea {

// Looks up the two members of the WORKAREA group, has ParameterIo read the group from the machine,
// then converts the members' display texts to numbers.
int read(DeviceSession &session, QSizeF *mm, QString *error)
{
    *mm = QSizeF();
    ZelDeviceProperty *group = session.record(QStringLiteral("WORKAREA"));
    const QStringList members = group ? ParameterValue::members(group) : QStringList();
    // Without exactly two members nothing is read: the result is Ok and the size stays the invalid
    // default QSizeF.
    if (members.size() != 2)
        return ExitCode::Ok;
    const int result = ParameterIo::read(session, QStringLiteral("WORKAREA"), error);
    if (result != ExitCode::Ok)
        return result;
    ZelDeviceProperty *x = session.record(members.at(0));
    ZelDeviceProperty *y = session.record(members.at(1));
    if (x && y)
        *mm = QSizeF(ParameterValue::display(x).toDouble(), ParameterValue::display(y).toDouble());
    return ExitCode::Ok;
}

} // namespace WorkArea
