// SPDX-License-Identifier: LGPL-3.0-or-later
#include "commands.h"

#include "console.h"
#include "devicesession.h"
#include "exitcode.h"
#include "terminaltext.h"
#include "workarea.h"

#include <pltfile.h>
#include <pltpreview.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgGenerator>

namespace Commands {

namespace {

// The longer side of the picture, in pixels.
constexpr int PictureSide = 1600;

// Draws a PLT job into a picture file and reports its measures. preview reads the job, settles the
// work area, has writePicture paint the file and then prints a summary line. The work area comes
// from the machine when there is a session and from the options otherwise. The file's suffix
// decides between vector and pixel output.
bool writePicture(const PltPreview &preview, const QString &path, const QString &title,
                  QString *error)
{
    const QSize size = preview.fittingSize(PictureSide);
    const QRectF target(QPointF(0, 0), size);
    if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write %1: %2.").arg(path, file.errorString());
            return false;
        }
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(size);
        svg.setViewBox(target);
        svg.setTitle(title);
        QPainter painter(&svg);
        preview.paint(painter, target);
        // The generator completes the SVG document when painting ends, so the file's error state
        // is looked at only after this.
        painter.end();
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("cannot write %1: %2.").arg(path, file.errorString());
            return false;
        }
        return true;
    }
    // A new QImage has undefined pixels, so the background has to come from what paint draws.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    preview.paint(painter, target);
    painter.end();
    // save picks the image format from the path's suffix.
    if (!image.save(path)) {
        *error = QStringLiteral("cannot write %1.").arg(path);
        return false;
    }
    return true;
}

} // namespace

int preview(DeviceSession *session, const Options &options)
{
    // The job is read before any connection is made, so an unreadable file is refused without
    // involving the machine.
    const PltFile job = PltFile::read(options.arguments.first());
    if (!job.error.isEmpty())
        return fail(options, ExitCode::Refused, job.error);
    for (const QString &note : job.notes)
        Console::err(job.name + QStringLiteral(": ") + note);
    QSizeF area = options.workArea;
    if (session) {
        const int connected = connectAll(*session, options);
        if (connected != ExitCode::Ok)
            return connected;
        QString error;
        // Replaces the area given in the options with the machine's own.
        const int result = WorkArea::read(*session, &area, &error);
        if (result != ExitCode::Ok)
            return fail(options, result, error);
    }
    PltPreview preview(job);
    preview.setWorkArea(area);
    QString error;
    if (!writePicture(preview, options.output, job.name, &error))
        return fail(options, ExitCode::Failure, error);
    // One arg call fills all the markers together, so a "%1" inside a file name is not taken for a
    // marker.
    QString line = QStringLiteral("Wrote %1: %2 %3 x %4 mm, path %5 mm")
                       .arg(TerminalText::shown(options.output), TerminalText::shown(job.name),
                            QString::number(job.cut.width(), 'f', 1),
                            QString::number(job.cut.height(), 'f', 1),
                            QString::number(job.pathLengthMm, 'f', 0));
    if (!area.isEmpty())
        line += QStringLiteral(", work area %1 x %2 mm").arg(area.width()).arg(area.height());
    Console::note(line);
    if (!area.isEmpty()) {
        // A job that does not fit is only reported: the picture is already written and the exit
        // code stays Ok.
        const QString misfit = job.workAreaMisfit(area);
        if (!misfit.isEmpty())
            Console::out(misfit);
    }
    return ExitCode::Ok;
}

} // namespace Commands
