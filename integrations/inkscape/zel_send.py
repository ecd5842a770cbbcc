#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Extensions > Zel cutter > Send to cutter...: checks the drawing with zelctl, then opens
zel-panel on the machine, which shows the job's size and work-area fit and cuts it with its
progress. The panel runs on its own, so Inkscape is free at once; on success nothing is
written to stderr, which Inkscape would show as an error."""

import os
import subprocess

import inkex

import zelcutter


class ZelSend(zelcutter.RawSvgInput, inkex.EffectExtension):
    def add_arguments(self, pars):
        pars.add_argument("--address", default="", help="host[:port] or a USB device path")
        pars.add_argument("--copies", type=int, default=1, help="copies to cut")

    def effect(self):
        address = self.options.address.strip()
        if not address:
            raise inkex.AbortExtension(
                "Enter the cutter's address (host[:port] or a USB device path)."
            )
        if not 1 <= self.options.copies <= 9999:
            raise inkex.AbortExtension("Copies must be from 1 to 9999.")
        folder = zelcutter.job_folder()
        drawing = zelcutter.write_drawing(folder, self.svg_bytes, self.svg)
        # Refused here, the reason shows in Inkscape; the panel would only show it later.
        zelcutter.convert(drawing)
        panel = zelcutter.tool("zel-panel")
        # setsid -f starts the panel in a session of its own and returns at once: the panel
        # outlives this script, holds none of Inkscape's pipes, and Inkscape is free.
        with open(os.path.join(folder, "zel-panel.log"), "wb") as log:
            subprocess.run(
                ["setsid", "-f", panel, "--connect", address,
                 "--copies", str(self.options.copies), "--cut", drawing],
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                close_fds=True,
                check=True,
            )
        return False  # the drawing is unchanged


if __name__ == "__main__":
    ZelSend().run()
