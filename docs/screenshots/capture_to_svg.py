#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Renders a terminal capture (tmux capture-pane -p -e) as an SVG picture of the screen.

    capture_to_svg.py COLUMNS ROWS CAPTURE SVG

The capture is played into pyte (Debian's python3-pyte), and each cell becomes a coloured
rectangle with its character on top, in the CGA colours the text screen uses.
"""
import re
import sys
from xml.sax.saxutils import escape

import pyte

CELL_W = 9
CELL_H = 18
FONT_SIZE = 15
# pyte's colour names, in the colours of a PC's text screen.
COLOURS = {
    "black": "#000000", "blue": "#0000aa", "green": "#00aa00", "cyan": "#00aaaa",
    "red": "#aa0000", "magenta": "#aa00aa", "brown": "#aa5500", "white": "#aaaaaa",
    "brightblack": "#555555", "brightblue": "#5555ff", "brightgreen": "#55ff55",
    "brightcyan": "#55ffff", "brightred": "#ff5555", "brightmagenta": "#ff55ff",
    "yellow": "#ffff55", "brightwhite": "#ffffff", "brightyellow": "#ffff55",
    "brightbrown": "#ffff55",
}

BRIGHT = {"black": "brightblack", "blue": "brightblue", "green": "brightgreen",
          "cyan": "brightcyan", "red": "brightred", "magenta": "brightmagenta",
          "brown": "yellow", "white": "brightwhite"}


# pyte takes a bright foreground (SGR 90 to 97) as bold with the plain colour.
def colour(name, default, bright=False):
    if name == "default":
        name = default
    if bright and name in BRIGHT:
        name = BRIGHT[name]
    if name in COLOURS:
        return COLOURS[name]
    if len(name) == 6:
        return "#" + name
    return COLOURS[default]


def main(argv):
    columns, rows, capture, out = int(argv[1]), int(argv[2]), argv[3], argv[4]
    data = open(capture, "rb").read().rstrip(b"\n").replace(b"\n", b"\r\n")
    # A plain foreground (SGR 30 to 37) ends a bright one; pyte would keep it bold.
    data = re.sub(rb"\x1b\[3([0-7])m", lambda m: b"\x1b[22;3" + m.group(1) + b"m", data)
    screen = pyte.Screen(columns, rows)
    pyte.ByteStream(screen).feed(data)
    width, height = columns * CELL_W, rows * CELL_H
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (width, height, width, height),
        '<rect width="100%" height="100%" fill="#000000"/>',
        '<g font-family="DejaVu Sans Mono, Liberation Mono, monospace" font-size="%d">' % FONT_SIZE,
    ]
    for y in range(rows):
        line = screen.buffer[y]
        # Backgrounds as runs of cells of one colour.
        x = 0
        while x < columns:
            bg = colour(line[x].bg, "black")
            end = x + 1
            while end < columns and colour(line[end].bg, "black") == bg:
                end += 1
            if bg != "#000000":
                parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                             % (x * CELL_W, y * CELL_H, (end - x) * CELL_W, CELL_H, bg))
            x = end
        for x in range(columns):
            cell = line[x]
            if cell.data in (" ", ""):
                continue
            fg = colour(cell.fg, "white", cell.bold)
            parts.append('<text x="%d" y="%d" fill="%s">%s</text>'
                         % (x * CELL_W, y * CELL_H + CELL_H - 5, fg, escape(cell.data)))
    parts.append("</g></svg>")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
