// SPDX-License-Identifier: LGPL-3.0-or-later
// A reply through the model and common dispatchers must cost the same however many records
// the device holds: the same replies on the model device and on one with 1 000 extra records
// registered ahead of the catalogue, for a reply to the last record a reply can reach and for
// replies that match nothing.
#include "benchsupport.h"
#include "frame_p.h"
#include "registry_p.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int ExtraRecords = 1000;

struct Devices
{
    ZelCommonInterface *plain = nullptr;
    ZelCommonInterface *crowded = nullptr;
    QStringList lastRecordReplies;
    QStringList unmatchedReplies;
};

// Re-registers the whole registry behind `count` records of both command types whose codes no
// reply uses, so a walk in registration order passes all of them first.
void crowd(ZelCommonInterface *device, int count)
{
    const QList<QByteArray> names = device->dynamicPropertyNames();
    QList<QVariant> values;
    for (const QByteArray &name : names) {
        values << device->property(name.constData());
        device->setProperty(name.constData(), QVariant());
    }
    for (int i = 0; i < count; ++i) {
        auto *record = new ZelDeviceProperty();
        const bool cmd = i % 2 == 0;
        record->init(0, QString(), QString(), 100000 + 2 * i, 100001 + 2 * i, 1,
                     cmd ? ZelDeviceInterface::CMD : ZelDeviceInterface::CCMD, QStringList());
        ZelRegistry::registerProperty(device,
                                             QByteArray("EXTRA_" + QByteArray::number(i)), record);
    }
    for (int i = 0; i < names.size(); ++i)
        device->setProperty(names.at(i).constData(), values.at(i));
}

// A reply line as decode_buffer hands it on.
QString line(const QString &body)
{
    return QString::fromLatin1(ZelFrameWriter::frame(body.toLatin1()));
}

// The last CMD and CCMD records in registration order that a reply can reach: the records a
// walk of the registry would find last.
QStringList lastRecordReplies(ZelCommonInterface *device)
{
    QStringList replies;
    bool cmdDone = false;
    bool ccmdDone = false;
    const QList<QByteArray> names = device->dynamicPropertyNames();
    for (auto it = names.crbegin(); it != names.crend() && !(cmdDone && ccmdDone); ++it) {
        ZelDeviceProperty *record = device->property_ptr(it->constData());
        if (!record || !record->param().isEmpty())
            continue;
        const int code = record->get_cmd_int();
        if (code == 0 || code == 27 || code == 125)
            continue;
        if (!cmdDone && record->cmd_type() == ZelDeviceInterface::CMD) {
            replies << line(QStringLiteral("CMD;GET%1:1;").arg(code));
            cmdDone = true;
        } else if (!ccmdDone && record->cmd_type() == ZelDeviceInterface::CCMD && code != 11
                   && code != 55 && code != 66) {
            // The two-field form goes through the model dispatcher's lookup, the status form
            // through the common one.
            replies << line(QStringLiteral("CCMD;%1,1;").arg(code))
                    << line(QStringLiteral("CCMD;%1,0,1;").arg(code));
            ccmdDone = true;
        }
    }
    return (cmdDone && ccmdDone) ? replies : QStringList();
}

const Devices &devices()
{
    static Devices made = [] {
        Devices d;
        d.plain = ZelBench::newModelDevice();
        d.crowded = ZelBench::newModelDevice();
        if (!d.plain || !d.crowded)
            return d;
        crowd(d.crowded, ExtraRecords);
        d.lastRecordReplies = lastRecordReplies(d.plain);
        d.unmatchedReplies = QStringList {line(QStringLiteral("CMD;GET99991:1;")),
                                          line(QStringLiteral("CCMD;99992,1;")),
                                          line(QStringLiteral("CCMD;99993,0,1;"))};
        ZelBench::atExit([d] {
            delete d.plain;
            delete d.crowded;
        });
        return d;
    }();
    return made;
}

enum class Reply { LastRecord, NoRecord };

// Enough passes per timing that the clock's own cost does not count.
constexpr int PassesPerTiming = 64;

void dispatch(ZelCommonInterface *device, const QStringList &lines)
{
    for (int pass = 0; pass < PassesPerTiming; ++pass) {
        for (const QString &text : lines)
            device->decode_cmd(text);
    }
}

void BM_Dispatch(benchmark::State &state, Reply reply)
{
    const Devices &d = devices();
    const QStringList &lines = reply == Reply::LastRecord ? d.lastRecordReplies : d.unmatchedReplies;
    if (!d.plain || !d.crowded || lines.isEmpty()) {
        state.SkipWithError("the model device has no CMD and CCMD records to answer for");
        return;
    }
    ZelBench::runPaired(
            state, "crowded_ns", [&] { dispatch(d.crowded, lines); }, "model_ns",
            [&] { dispatch(d.plain, lines); }, double(PassesPerTiming * lines.size()));
}

} // namespace

BENCHMARK_CAPTURE(BM_Dispatch, last_record, Reply::LastRecord)->UseRealTime();
BENCHMARK_CAPTURE(BM_Dispatch, no_record, Reply::NoRecord)->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
