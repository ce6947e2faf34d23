# SPDX-License-Identifier: Apache-2.0
"""Plays terminal output into pyte, an independent VT emulator, and prints its cells.

    pyte_cells.py COLUMNS ROWS FILE [--lines] [--resize AT COLUMNS ROWS]

Prints one line per row: each cell as HEX:FG:BG:BOLD (the character's code point, pyte's
colour names, 1 for bold, which is how pyte shows a bright foreground). --lines reads
capture-pane output (rows separated by LF); --resize plays the bytes from offset AT on into a
screen of the new size, as after a window-size change.
"""
import sys

import pyte


def main(argv):
    columns, rows, path = int(argv[1]), int(argv[2]), argv[3]
    rest = argv[4:]
    data = open(path, "rb").read()
    lines = "--lines" in rest
    resize = None
    if "--resize" in rest:
        i = rest.index("--resize")
        resize = (int(rest[i + 1]), int(rest[i + 2]), int(rest[i + 3]))
    if lines:
        data = data.rstrip(b"\n").replace(b"\n", b"\r\n")
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    if resize:
        stream.feed(data[: resize[0]])
        screen.resize(resize[2], resize[1])
        stream.feed(data[resize[0]:])
        columns, rows = resize[1], resize[2]
    else:
        stream.feed(data)
    for y in range(rows):
        cells = []
        for x in range(columns):
            c = screen.buffer[y][x]
            cells.append("%04X:%s:%s:%d" % (ord(c.data[0]) if c.data else 32, c.fg, c.bg,
                                            1 if c.bold else 0))
        print(" ".join(cells))
    print("cursor %d %d %d" % (screen.cursor.x, screen.cursor.y, 1 if screen.cursor.hidden else 0))


if __name__ == "__main__":
    main(sys.argv)
