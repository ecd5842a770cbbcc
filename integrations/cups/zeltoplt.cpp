// SPDX-License-Identifier: LGPL-3.0-or-later
// zeltoplt: the CUPS filter that brings a drawing sent to a cutter queue to HP-GL, the
// language the backend cuts. cupsd runs it as
//   zeltoplt JOB-ID USER TITLE COPIES OPTIONS [FILE]
// with the document's type in CONTENT_TYPE, and passes what it writes to the backend, which
// checks and measures it as any other PLT job.
//
// PDF and PostScript: pstoedit's HP-GL driver draws the page's outlines in plotter units
// (1/40 mm) from the page's lower left corner, text as its outlines. Ghostscript rewrites a PDF
// as PostScript first: pstoedit reads PDF only through Ghostscript's older PDF reader.
// SVG: the tools' own import, so the queue cuts a drawing exactly as zelctl and the panel do.
#include <joblimit.h>
#include <pltfile.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int ConvertTimeoutMs = 10 * 60 * 1000;

void report(const char *prefix, const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", prefix, qPrintable(text.simplified()));
    std::fflush(stderr);
}

// Runs a converter to its end; false, with the reason reported, when it fails.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Their own chatter goes to the job's log, line by line as cupsd reads it.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        report("ERROR", QStringLiteral("%1 cannot be started: %2").arg(program, process.errorString()));
        return false;
    }
    if (!process.waitForFinished(ConvertTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        report("ERROR", QStringLiteral("%1 did not finish in time").arg(program));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report("ERROR", QStringLiteral("%1 failed (exit %2)").arg(program).arg(process.exitCode()));
        return false;
    }
    return true;
}

// The document: the file cupsd names, or the standard input of a filter in a chain.
bool openInput(QFile *in, const QString &named)
{
    return named.isEmpty() ? in->open(stdin, QIODevice::ReadOnly)
                           : (in->setFileName(named), in->open(QIODevice::ReadOnly));
}

// Copies the document to path: the converters need a file they can seek in.
bool saveInput(const QString &named, const QString &path)
{
    QFile in;
    const bool opened = openInput(&in, named);
    QFile out(path);
    if (!opened || !out.open(QIODevice::WriteOnly)) {
        report("ERROR", QStringLiteral("The document cannot be read: %1")
                            .arg(opened ? out.errorString() : in.errorString()));
        return false;
    }
    // A document many times the largest job is still a document; only the job is bounded.
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            report("ERROR", QStringLiteral("The document cannot be copied: %1").arg(out.errorString()));
            return false;
        }
    }
    return true;
}

bool writeOut(const QByteArray &bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
        && std::fflush(stdout) == 0;
}

bool writeJob(const QString &path)
{
    QFile job(path);
    if (!job.open(QIODevice::ReadOnly)) {
        report("ERROR", QStringLiteral("The converted job cannot be read: %1").arg(job.errorString()));
        return false;
    }
    // pstoedit writes nothing for a page without outlines: blank, or images and shading only.
    if (job.size() == 0) {
        report("ERROR",
               QStringLiteral("The document has nothing to cut: its page holds no "
                              "outlines (pictures are not cut)"));
        return false;
    }
    if (job.size() > ZelTools::MaxJobBytes) {
        report("ERROR", QStringLiteral("The converted job is larger than %1 MiB, the most a "
                                       "cutter job may hold")
                            .arg(ZelTools::MaxJobBytes / (1024 * 1024)));
        return false;
    }
    return writeOut(job.readAll());
}

// Read as every tool reads a drawing: whole, and refused beyond the largest job.
bool svgToPlt(const QString &named, const QString &title)
{
    QFile in;
    if (!openInput(&in, named)) {
        report("ERROR", QStringLiteral("The document cannot be read: %1").arg(in.errorString()));
        return false;
    }
    const QByteArray svg = in.read(ZelTools::MaxJobBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        report("ERROR", QStringLiteral("The document cannot be read: %1").arg(in.errorString()));
        return false;
    }
    const PltFile job = PltFile::fromSvg(svg, title);
    if (!job.error.isEmpty()) {
        report("ERROR", job.error);
        return false;
    }
    for (const QString &note : job.notes)
        report("INFO", job.name + QStringLiteral(": ") + note);
    return writeOut(job.text.toLocal8Bit());
}

// cupsd keeps the first error it hears as the job's reason. A failed exit heard before the
// ERROR: line it follows would make that reason "Filter failed", so a failing filter waits
// (bounded) until cupsd has read what it wrote.
void awaitReportsRead()
{
    const QDeadlineTimer deadline(5000);
    int unread = 0;
    while (ioctl(STDERR_FILENO, FIONREAD, &unread) == 0 && unread > 0 && !deadline.hasExpired())
        QThread::msleep(10);
}

bool postScriptToPlt(const QString &postScript, const QString &plt)
{
    return runTool(QStringLiteral("pstoedit"),
                   {QStringLiteral("-q"), QStringLiteral("-dt"), QStringLiteral("-f"),
                    QStringLiteral("hpgl"), postScript, plt});
}

bool pdfToPostScript(const QString &pdf, const QString &postScript)
{
    return runTool(QStringLiteral("gs"),
                   {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                    QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=ps2write"),
                    QStringLiteral("-sOutputFile=") + postScript, pdf});
}

// Writes the cutter job for the document to stdout; false, with the reason reported, when the
// document cannot be cut.
bool convert(const QString &named, const QString &title)
{
    // The type of the document as it was sent: a document CUPS's own filters turned into PDF
    // on the way (text, pictures) still says what it was, and is refused for it.
    const QString type = qEnvironmentVariable("CONTENT_TYPE");
    if (type == QLatin1String("image/svg+xml")) {
        report("INFO", QStringLiteral("Converting the SVG drawing to a cutter job"));
        return svgToPlt(named, title);
    }
    const bool pdf = type == QLatin1String("application/pdf");
    if (!pdf && type != QLatin1String("application/postscript")) {
        report("ERROR",
               QStringLiteral("A cutter queue cuts PDF, PostScript, SVG and PLT "
                              "documents, not %1")
                   .arg(type.isEmpty() ? QStringLiteral("documents of no type") : type));
        return false;
    }
    report("INFO",
           pdf ? QStringLiteral("Converting the PDF document to a cutter job")
               : QStringLiteral("Converting the PostScript document to a cutter job"));
    const QTemporaryDir work;
    if (!work.isValid()) {
        report("ERROR", QStringLiteral("No folder for the conversion: %1").arg(work.errorString()));
        return false;
    }
    const QString input = work.filePath(QStringLiteral("document"));
    const QString postScript = work.filePath(QStringLiteral("document.ps"));
    const QString plt = work.filePath(QStringLiteral("job.plt"));
    if (!saveInput(named, input))
        return false;
    const bool converted = pdf
        ? pdfToPostScript(input, postScript) && postScriptToPlt(postScript, plt)
        : postScriptToPlt(input, plt);
    return converted && writeJob(plt);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return 1;
    }
    const QString named = argc == 7 ? QString::fromLocal8Bit(argv[6]) : QString();
    if (convert(named, QString::fromLocal8Bit(argv[3])))
        return 0;
    awaitReportsRead();
    return 1;
}
