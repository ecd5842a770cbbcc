// SPDX-License-Identifier: LGPL-3.0-or-later
// A 15 MB PLT job read and previewed as `zelctl preview` does it (PltFile::read, PltPreview
// painted into a 1600-pixel PNG): its time and the memory it adds, against the goals of at
// most 3 s and at most 4 times the job's size beyond the process's baseline.
//
// The time judged is the processor time of the process: on a machine shared with builds the
// wall time mostly measures the wait for a processor (it is shown too). Memory is the resident
// set: writing "5" to /proc/self/clear_refs sets the high-water mark (VmHWM) to the current
// resident size, so VmHWM afterwards minus the size at the reset is the peak the job added,
// short-lived buffers included. The baseline is what the same preview of a tiny job adds (the
// picture and its PNG, of the same size for both), measured in the same run after a first
// preview has set up what Qt sets up once (fonts); large blocks are always given back to the
// system when freed, so a run cannot reuse the pages of the one before unseen. Every run
// counts: one miss fails the verdict (exit 1).
//
//   bench_pltpreview [--runs N] [--megabytes M] [--inject stall|memory] [--self-check]
//                    [--json FILE]
//
// --json writes every run's figures in the layout of Google Benchmark's JSON output, one
// entry a run, for bench/run's table.
// --inject puts a fault inside the measured part (3.5 s of processor time, or 5 times the job
// touched and held); --self-check runs one run with each and exits 0 only when both missed.
#include "benchsupport.h"

#include <pltfile.h>
#include <pltpreview.h>

#include <QtCore/QBuffer>
#include <QtCore/QCommandLineParser>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr double GoalSeconds = 3.0;
constexpr double GoalMemoryRatio = 4.0;

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A job as exports write them: long polylines, with a circle, an arc, a rectangle and a label
// every so often, scaled with IP/SC.
QByteArray job(double megabytes)
{
    QByteArray out("IN;IP0,0,20000,20000;SC0,10000,0,10000;SP1;SI0.2,0.3;");
    const qint64 target = qint64(megabytes * 1000 * 1000);
    for (int i = 0; out.size() < target; ++i) {
        const int x0 = (i * 37) % 9000, y0 = (i * 53) % 9000;
        out += "PU" + QByteArray::number(x0) + ',' + QByteArray::number(y0) + ";PD";
        for (int k = 0; k < 60; ++k) {
            if (k > 0)
                out += ',';
            out += QByteArray::number(x0 + k * 13) + ','
                + QByteArray::number(y0 + int(400 * std::sin((i + k) / 7.0)));
        }
        out += ';';
        if (i % 50 == 0)
            out += "CI120;AA" + QByteArray::number(x0) + ',' + QByteArray::number(y0 + 200)
                + ",90;EA" + QByteArray::number(x0 + 300) + ',' + QByteArray::number(y0 + 200)
                + ";LBpart " + QByteArray::number(i) + '\x03';
    }
    return out;
}

struct Sample
{
    double cpuSeconds = 0, wallSeconds = 0;
    qint64 peakBytes = -1;
};

Sample previewOnce(const QString &path, const QString &inject, qint64 jobBytes)
{
    Sample s;
    if (!ZelBench::resetPeak())
        return s;
    const qint64 base = ZelBench::statusKiB("VmRSS:");
    const double cpu0 = processSeconds();
    QElapsedTimer wall;
    wall.start();
    QByteArray held;
    if (inject == QLatin1String("stall")) {
        const double end = processSeconds() + 3.5;
        while (processSeconds() < end) { }
    } else if (inject == QLatin1String("memory")) {
        held = QByteArray(int(5 * jobBytes), 'x');
    }
    {
        const PltFile file = PltFile::read(path);
        if (!file.error.isEmpty()) {
            std::fprintf(stderr, "bench_pltpreview: %s\n", qPrintable(file.error));
            return s;
        }
        PltPreview preview(file);
        preview.setWorkArea(QSizeF(630, 1000));
        QImage image(preview.fittingSize(1600), QImage::Format_RGB32);
        QPainter painter(&image);
        preview.paint(painter, QRectF(QPointF(0, 0), image.size()));
        painter.end();
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
    }
    s.wallSeconds = wall.elapsed() / 1000.0;
    s.cpuSeconds = processSeconds() - cpu0;
    s.peakBytes = (ZelBench::statusKiB("VmHWM:") - base) * 1024;
    return s;
}

// One run as bench/report.py reads a benchmark's repetition.
QJsonObject runEntry(const Sample &s, const Sample &base, qint64 jobBytes)
{
    QJsonObject entry{{QStringLiteral("name"), QStringLiteral("BM_PltPreview")},
                      {QStringLiteral("run_name"), QStringLiteral("BM_PltPreview")},
                      {QStringLiteral("run_type"), QStringLiteral("iteration")}};
    if (s.peakBytes < 0 || base.peakBytes < 0) {
        entry.insert(QStringLiteral("error_occurred"), true);
        entry.insert(QStringLiteral("error_message"),
                     QStringLiteral("the resident memory could not be read"));
        return entry;
    }
    entry.insert(QStringLiteral("cpu_ns"), s.cpuSeconds * 1e9);
    entry.insert(QStringLiteral("cpu_budget_ns"), GoalSeconds * 1e9);
    entry.insert(QStringLiteral("wall_ns"), s.wallSeconds * 1e9);
    entry.insert(QStringLiteral("peak_added_bytes"), double(s.peakBytes - base.peakBytes));
    entry.insert(QStringLiteral("job_bytes"), double(jobBytes));
    return entry;
}

// Every run against the goals; true when all met them. Each run is added to entries.
bool measure(const QString &path, const QString &tiny, qint64 jobBytes, int runs,
             const QString &inject, QJsonArray *entries = nullptr)
{
    int misses = 0;
    std::printf("job: %.1f MB; goals: <= %.1f s, <= %.0f x the job beyond the baseline%s\n",
                jobBytes / 1e6, GoalSeconds, GoalMemoryRatio,
                inject.isEmpty() ? "" : qPrintable(QStringLiteral(" (fault: ") + inject + ')'));
    for (int n = 0; n < runs; ++n) {
        const Sample base = previewOnce(tiny, QString(), jobBytes);
        const Sample s = previewOnce(path, inject, jobBytes);
        const double ratio = double(s.peakBytes - base.peakBytes) / double(jobBytes);
        const bool miss = s.peakBytes < 0 || base.peakBytes < 0 || s.cpuSeconds > GoalSeconds
            || ratio > GoalMemoryRatio;
        misses += miss;
        if (entries)
            entries->append(runEntry(s, base, jobBytes));
        std::printf("run %d: %.2f s on a processor (%.2f s wall), %.1f MB beyond the %.1f MB of "
                    "a tiny job = %.2f x the job%s\n",
                    n + 1, s.cpuSeconds, s.wallSeconds, (s.peakBytes - base.peakBytes) / 1e6,
                    base.peakBytes / 1e6, ratio, miss ? "  MISS" : "");
    }
    std::printf("verdict: %s (%d of %d runs missed)\n", misses ? "miss" : "met", misses, runs);
    return misses == 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Runs."),
                                  QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption megabytes(QStringLiteral("megabytes"), QStringLiteral("Job size."),
                                       QStringLiteral("M"), QStringLiteral("15"));
    const QCommandLineOption inject(QStringLiteral("inject"),
                                    QStringLiteral("Fault inside the measured part."),
                                    QStringLiteral("stall|memory"));
    const QCommandLineOption selfCheck(QStringLiteral("self-check"),
                                       QStringLiteral("Show that injected faults are misses."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Write every run's figures to FILE."),
                                  QStringLiteral("FILE"));
    parser.addOptions({runs, megabytes, inject, selfCheck, json});
    parser.process(app);

    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    QTemporaryDir dir;
    auto write = [&dir](const QString &name, double megabytes) -> qint64 {
        QFile file(dir.filePath(name));
        const QByteArray text = job(megabytes);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return -1;
        return text.size();
    };
    const QString path = dir.filePath(QStringLiteral("job.plt"));
    const qint64 jobBytes = write(QStringLiteral("job.plt"), parser.value(megabytes).toDouble());
    if (jobBytes < 0 || write(QStringLiteral("tiny.plt"), 0.001) < 0) {
        std::fprintf(stderr, "bench_pltpreview: cannot write the jobs\n");
        return 2;
    }
    const QString tiny = dir.filePath(QStringLiteral("tiny.plt"));
    previewOnce(tiny, QString(), 1);
    if (parser.isSet(selfCheck)) {
        const bool stallSeen = !measure(path, tiny, jobBytes, 1, QStringLiteral("stall"));
        const bool memorySeen = !measure(path, tiny, jobBytes, 1, QStringLiteral("memory"));
        std::printf("self-check: %s\n", stallSeen && memorySeen ? "both injected faults missed"
                                                                : "an injected fault went unseen");
        return stallSeen && memorySeen ? 0 : 1;
    }
    QJsonArray entries;
    const bool met = measure(path, tiny, jobBytes, parser.value(runs).toInt(),
                             parser.value(inject), &entries);
    if (parser.isSet(json)) {
        QFile out(parser.value(json));
        const QByteArray text =
            QJsonDocument(QJsonObject{{QStringLiteral("benchmarks"), entries}}).toJson();
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
            std::fprintf(stderr, "bench_pltpreview: cannot write %s\n", qPrintable(out.fileName()));
            return 2;
        }
    }
    return met ? 0 : 1;
}
