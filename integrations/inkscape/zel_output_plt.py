#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-3.0-or-later
"""Save as "Zel cutter job (*.plt)": the PLT job that zelctl cuts for this drawing, made by
zelctl convert, so the file is byte for byte what every other way of cutting it sends."""

import tempfile

import inkex

import zelcutter


class ZelPltOutput(zelcutter.RawSvgInput, inkex.OutputExtension):
    def save(self, stream):
        with tempfile.TemporaryDirectory() as folder:
            drawing = zelcutter.write_drawing(folder, self.svg_bytes, self.svg)
            stream.write(zelcutter.convert(drawing))


if __name__ == "__main__":
    ZelPltOutput().run()
