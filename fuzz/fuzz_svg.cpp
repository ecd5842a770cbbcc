// SPDX-License-Identifier: LGPL-3.0-or-later
// The SVG import on any bytes: it refuses with a reason and no job, or gives a job within its
// size limit on a page of a real size, which the one PLT parser reads and hands on unchanged.
#include <pltparser.h>
#include <svgjob.h>

#include <QtGui/QGuiApplication>

#include <cmath>
#include <cstdlib>

namespace {

// Small, so a drawing that multiplies its outlines is refused early rather than drawn for long:
// every point the recorder writes and the parser reads back costs the same at any limit, and
// the same code runs below and above it.
constexpr qint64 LimitBytes = 16 * 1024;

void check(bool holds)
{
    if (!holds)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt's SVG module draws with QPainter, which needs a GUI application: offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const SvgJob job = SvgJob::convert(input, LimitBytes);
    if (!job.error.isEmpty()) {
        check(job.hpgl.isEmpty());
        return 0;
    }
    check(!job.hpgl.isEmpty() && job.hpgl.size() <= LimitBytes);
    check(std::isfinite(job.pageMm.width()) && std::isfinite(job.pageMm.height())
          && job.pageMm.width() > 0 && job.pageMm.height() > 0);
    // The recorder writes plain moves: the parser takes them as they are and finds a cut.
    const PltParser::Result parsed = PltParser::parse(job.hpgl);
    check(parsed.ok && parsed.job == job.hpgl && !parsed.cut.empty);
    check(std::isfinite(parsed.pathLengthMm) && parsed.pathLengthMm >= 0);
    return 0;
}
