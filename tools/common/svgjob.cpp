// SPDX-License-Identifier: LGPL-3.0-or-later
#include "svgjob.h"

#include "pathrecorder.h"
#include "svgpage.h"

#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

namespace {

bool isTextElement(const QXmlStreamReader &xml)
{
    return xml.name() == QLatin1String("text") || xml.name() == QLatin1String("flowRoot")
        || xml.name() == QLatin1String("textArea");
}

// The text elements from the reader's place on, counted once however deeply they nest; the
// rest of the document is read through, so an error anywhere in it is found.
int textElements(QXmlStreamReader &xml)
{
    int texts = 0;
    int inText = 0; // depth inside a text element
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (inText > 0) {
                ++inText;
            } else if (isTextElement(xml)) {
                ++texts;
                inText = 1;
            }
        } else if (xml.isEndElement() && inText > 0) {
            --inText;
        }
    }
    return texts;
}

// The drawing without its text elements. Qt would draw their letters in whatever font this
// machine has, not the drawing's, and cut them so; drawing programs leave text out of plotter
// output for the same reason. Only for a drawing already read as well-formed.
QByteArray withoutText(const QByteArray &svg)
{
    QXmlStreamReader in(svg);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skipping = 0; // depth inside a text element
    while (!in.atEnd()) {
        in.readNext();
        if (skipping > 0) {
            if (in.isStartElement())
                ++skipping;
            else if (in.isEndElement())
                --skipping;
            continue;
        }
        if (in.isStartElement() && isTextElement(in)) {
            skipping = 1;
            continue;
        }
        writer.writeCurrentToken(in);
    }
    return out;
}

} // namespace

bool SvgJob::isSvgName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

SvgJob SvgJob::convert(const QByteArray &svg, qint64 limitBytes)
{
    SvgJob job;
    // One reading finds the page, the text elements and any fault of the XML; only a drawing
    // with text is read once more, to leave it out.
    QXmlStreamReader xml(svg);
    const SvgPage page = SvgPage::read(xml);
    if (!page.error.isEmpty()) {
        job.error = page.error;
        return job;
    }
    job.pageMm = page.sizeMm;
    const int texts = textElements(xml);
    if (xml.hasError()) {
        job.error = tr("it is not well-formed XML (%1 at line %2)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber());
        return job;
    }
    QSvgRenderer renderer;
    if (!renderer.load(texts > 0 ? withoutText(svg) : svg) || renderer.viewBoxF().isEmpty()) {
        job.error = tr("Qt's SVG module cannot read it");
        return job;
    }
    // Drawn onto its own view box, the document paints in user units; the recorder takes them
    // to the page and turns y upwards.
    const QTransform toMachine = page.toMm
        * QTransform(1, 0, 0, -1, 0, page.sizeMm.height());
    PathRecorder recorder(toMachine, limitBytes);
    QPainter painter(&recorder);
    renderer.render(&painter, renderer.viewBoxF());
    painter.end();

    if (texts > 0)
        job.notes.append((texts == 1 ? tr("1 text object is not cut")
                                     : tr("%1 text objects are not cut").arg(texts))
                         + tr(": convert text to paths first (Inkscape: Path > Object to Path)"));
    if (recorder.images() > 0)
        job.notes.append(recorder.images() == 1
                             ? tr("1 image is not cut")
                             : tr("%1 images are not cut").arg(recorder.images()));
    if (recorder.overflowed()) {
        job.error = tr("its job would be larger than %1 MiB").arg(limitBytes / (1024 * 1024));
    } else if (recorder.outOfRange()) {
        job.error = tr("it draws farther than any cutter reaches");
    } else if (recorder.outlines() == 0) {
        job.error = job.notes.isEmpty()
            ? tr("it has nothing to cut")
            : tr("it has nothing to cut (%1)").arg(job.notes.join(QLatin1String("; ")));
    } else {
        job.hpgl = recorder.hpgl();
    }
    return job;
}
