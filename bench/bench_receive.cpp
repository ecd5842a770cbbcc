// SPDX-License-Identifier: LGPL-3.0-or-later
// The receive path of a chatty machine: one block of many small reply frames through
// decode_buffer, at two sizes (the cost per frame must not grow with the block), and the frame
// reader alone against one memchr pass over the same bytes; each pair timed in alternation.
#include "benchsupport.h"
#include "frame_p.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

bool isPlainNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Replies to the model's own one-code parameters, read back with their current values, as
// the machine answers a host that polls its editors, plus the CCMD replies of a heartbeat.
QList<QByteArray> replyFrames(ZelCommonInterface *device)
{
    QList<QByteArray> frames;
    const QList<QByteArray> names = device->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = device->property_ptr(name.constData());
        if (!record || !record->param().isEmpty() || !isPlainNumber(record->value()))
            continue;
        const int code = record->get_cmd_int();
        const QByteArray value = record->value().toString().toLatin1();
        if (record->cmd_type() == ZelDeviceInterface::CMD && record->cmd_len() == 1 && code != 0
            && code != 27 && code != 125)
            frames << ZelFrameWriter::frame("CMD;GET" + QByteArray::number(code) + ':' + value + ';');
        else if (record->cmd_type() == ZelDeviceInterface::CCMD && code != 0 && code != 11
                 && code != 55 && code != 66)
            frames << ZelFrameWriter::frame("CCMD;" + QByteArray::number(code) + ',' + value + ';');
    }
    return frames;
}

QByteArray block(const QList<QByteArray> &frames, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += frames.at(i % frames.size());
    return bytes;
}

ZelCommonInterface *modelDevice()
{
    static ZelCommonInterface *device = [] {
        ZelCommonInterface *made = ZelBench::newModelDevice();
        if (made)
            ZelBench::atExit([made] { delete made; });
        return made;
    }();
    return device;
}

// The frame reader alone, as decode_buffer drives it, with nothing done per frame.
qint64 cutFrames(const QByteArray &bytes)
{
    QByteArray buffer = bytes;
    ZelFrameReader reader;
    QString line;
    qint64 frames = 0;
    while (reader.nextFrame(buffer, line))
        ++frames;
    reader.discardRead(buffer);
    return buffer.isEmpty() ? frames : -1;
}

const QByteArray &sampleBlock(int count)
{
    static QHash<int, QByteArray> blocks;
    if (!blocks.contains(count)) {
        ZelCommonInterface *device = modelDevice();
        const QList<QByteArray> frames = device ? replyFrames(device) : QList<QByteArray>();
        blocks.insert(count, frames.isEmpty() ? QByteArray() : block(frames, count));
    }
    return blocks[count];
}

// One block of 100 000 frames against the same number of frames in blocks of 1 000.
void BM_DecodeBlock(benchmark::State &state)
{
    constexpr int Large = 100000;
    constexpr int Small = 1000;
    ZelCommonInterface *device = modelDevice();
    const QByteArray &large = sampleBlock(Large);
    const QByteArray &small = sampleBlock(Small);
    if (large.isEmpty() || small.isEmpty()) {
        state.SkipWithError("the model device has no parameters to answer for");
        return;
    }
    device->slot_usb_read(large);
    if (device->pendingBytes() != 0) {
        state.SkipWithError("decode_buffer leaves complete frames in the buffer");
        return;
    }
    ZelBench::runPaired(
            state, "large_ns", [&] { device->slot_usb_read(large); }, "small_ns",
            [&] {
                for (int i = 0; i < Large / Small; ++i)
                    device->slot_usb_read(small);
            },
            double(Large));
}

qint64 countEtx(const QByteArray &bytes)
{
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    qint64 found = 0;
    while ((at = static_cast<const char *>(std::memchr(at, 0x03, size_t(end - at))))) {
        ++found;
        ++at;
    }
    return found;
}

// The frame reader over a block, against one memchr pass for the ETX of every frame of the
// same block.
void BM_CutBlock(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QByteArray &bytes = sampleBlock(count);
    if (bytes.isEmpty()) {
        state.SkipWithError("the model device has no parameters to answer for");
        return;
    }
    if (cutFrames(bytes) != countEtx(bytes)) {
        state.SkipWithError("the frame reader misses frames or leaves bytes behind");
        return;
    }
    ZelBench::runPaired(
            state, "cut_ns", [&] { benchmark::DoNotOptimize(cutFrames(bytes)); }, "memchr_ns",
            [&] { benchmark::DoNotOptimize(countEtx(bytes)); }, double(count));
}

} // namespace

BENCHMARK(BM_DecodeBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CutBlock)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    return ZelBench::run(argc, argv);
}
