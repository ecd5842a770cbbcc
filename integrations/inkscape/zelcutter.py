#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""What the Zel cutter extensions share: the drawing goes to this project's tools, which make
the job, measure it and cut it. Nothing here knows PLT or the machine."""

import io
import os
import shutil
import subprocess
import tempfile
import time

import inkex

# Jobs handed to the panel are kept this long, then cleared at the next send.
KEEP_JOBS_SECONDS = 24 * 3600


def tool(name):
    """The tool installed with these extensions (PREFIX/bin beside
    PREFIX/share/inkscape/extensions/zeldevice, found through a symlink too), else on PATH."""
    here = os.path.dirname(os.path.realpath(__file__))
    beside = os.path.normpath(os.path.join(here, "..", "..", "..", "..", "bin", name))
    if os.access(beside, os.X_OK):
        return beside
    found = shutil.which(name)
    if found:
        return found
    raise inkex.AbortExtension(
        f"{name} was not found beside this extension ({beside}) nor on PATH: "
        "install ZelDevice, or link its share/inkscape/extensions/zeldevice folder here."
    )


def job_name(svg):
    """The drawing's file name, as the tools show it; Inkscape keeps it in sodipodi:docname."""
    name = os.path.basename(svg.get("sodipodi:docname", "") or "") or "drawing.svg"
    return name if name.lower().endswith(".svg") else name + ".svg"


def convert(drawing):
    """The PLT job of the SVG file drawing, from zelctl convert. What zelctl says of the
    drawing (text or images left out) is shown as a warning; a refusal ends the extension."""
    run = subprocess.run(
        [tool("zelctl"), "convert", drawing, "-o", "-"],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        check=False,
    )
    said = run.stderr.decode("utf-8", "replace").strip()
    if run.returncode != 0:
        raise inkex.AbortExtension(said or f"zelctl convert failed ({run.returncode})")
    if said:
        inkex.errormsg(said)
    return run.stdout


def write_drawing(folder, svg_bytes, svg):
    """The drawing saved under its own name in folder, so the tools name the job after it."""
    path = os.path.join(folder, job_name(svg))
    with open(path, "wb") as out:
        out.write(svg_bytes)
    return path


def job_folder():
    """A new private folder for one job the panel reads later, in the user's cache; folders of
    earlier jobs older than a day are removed."""
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    jobs = os.path.join(cache, "zeldevice", "inkscape")
    os.makedirs(jobs, mode=0o700, exist_ok=True)
    now = time.time()
    for entry in os.scandir(jobs):
        try:
            if entry.is_dir(follow_symlinks=False) and now - entry.stat().st_mtime > KEEP_JOBS_SECONDS:
                shutil.rmtree(entry.path, ignore_errors=True)
        except OSError:
            pass
    return tempfile.mkdtemp(prefix="job-", dir=jobs)


class RawSvgInput:
    """Keeps the document's bytes as Inkscape wrote them: the tools read those, not a copy
    re-serialised by inkex."""

    def load(self, stream):
        self.svg_bytes = stream.read()
        return super().load(io.BytesIO(self.svg_bytes))
