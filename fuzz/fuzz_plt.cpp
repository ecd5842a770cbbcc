// SPDX-License-Identifier: LGPL-3.0-or-later
// The PLT parser on any bytes: it refuses with an offset inside the input, or hands on a job
// the device frame can carry, which reads back the same way and needs no further change.
#include <pltparser.h>

#include <cstdlib>

namespace {

void check(bool holds)
{
    if (!holds)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    int moves = 0;
    const PltParser::Result r = PltParser::parse(
        input, [&](const QLineF &, bool) { ++moves; },
        [&](const std::array<QPointF, 4> &, char) { ++moves; });
    if (!r.ok) {
        check(r.errorOffset >= 0 && r.errorOffset <= input.size() && r.job.isEmpty());
        return 0;
    }
    check(!r.job.contains('\x02') && !r.job.contains('\x03') && !r.job.contains('\0'));
    const PltParser::Result again = PltParser::parse(r.job);
    check(again.ok && again.job == r.job);
    // What the machine gets measures the same, and every figure is a number.
    check(again.cut.width() == r.cut.width() && again.cut.height() == r.cut.height());
    check(again.pathLengthMm == r.pathLengthMm);
    check(r.pathLengthMm >= 0 && (moves > 0 || r.reach.empty));
    return 0;
}
