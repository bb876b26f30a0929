#!/usr/bin/env python3
# Draws the program's three icons and writes them as .ico files into
# ui/resources/icons/ (Python standard library only; the same bytes every run).
#   app.ico          IDI_APP          a grey plate bearing the letters IPS
#   browse.ico       IDI_BROWSE       a small open yellow folder
#   ips_document.ico IDI_IPS_DOCUMENT a document page bearing the letters ips
# Usage: draw_icons.py [OUTPUT_FOLDER] [--preview PNG]
#   --preview also writes an enlarged picture of every image, for looking at.

import os
import struct
import sys
import zlib

# The 16 colours of the standard Windows palette; 16-colour images use only
# these, so they look the same on every display.
VGA16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

BLACK = (0x00, 0x00, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
SILVER = (0xC0, 0xC0, 0xC0)
GREY = (0x80, 0x80, 0x80)
NAVY = (0x00, 0x00, 0x80)
BLUE = (0x00, 0x00, 0xFF)
OLIVE = (0x80, 0x80, 0x00)
YELLOW = (0xFF, 0xFF, 0x00)
MAROON = (0x80, 0x00, 0x00)


def palette_256():
    """The 16 standard colours, a 6x6x6 colour cube and 24 greys: 256 entries."""
    colours = list(VGA16)
    levels = [0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF]
    for r in levels:
        for g in levels:
            for b in levels:
                colours.append((r, g, b))
    for i in range(24):
        v = 8 + i * 10
        colours.append((v, v, v))
    return colours


PALETTE_256 = palette_256()


def nearest(palette, colour):
    best = 0
    best_distance = None
    for index, entry in enumerate(palette):
        d = sum((a - b) * (a - b) for a, b in zip(entry, colour))
        if best_distance is None or d < best_distance:
            best, best_distance = index, d
    return best


# A small pixel font: '#' is ink. Two sizes each of the letters the icons need.
FONT = {
    # 32 x 32 images: strokes two pixels wide, capitals 10 rows high.
    ("I", 32): [
        "####",
        "####",
        ".##.",
        ".##.",
        ".##.",
        ".##.",
        ".##.",
        ".##.",
        "####",
        "####",
    ],
    ("P", 32): [
        "#####.",
        "######",
        "##..##",
        "##..##",
        "######",
        "#####.",
        "##....",
        "##....",
        "##....",
        "##....",
    ],
    ("S", 32): [
        ".#####",
        "######",
        "##....",
        "###...",
        ".####.",
        "..####",
        "....##",
        "....##",
        "######",
        "#####.",
    ],
    # Lower case for 32 x 32: x-height 7 rows, the i's dot and p's tail
    # within the 11 rows given.
    ("i", 32): [
        "##",
        "##",
        "..",
        "##",
        "##",
        "##",
        "##",
        "##",
        "##",
        "##",
        "..",
        "..",
    ],
    ("p", 32): [
        ".....",
        ".....",
        ".....",
        "####.",
        "#####",
        "##.##",
        "##.##",
        "##.##",
        "#####",
        "####.",
        "##...",
        "##...",
    ],
    ("s", 32): [
        ".....",
        ".....",
        ".....",
        ".####",
        "##...",
        "##...",
        ".###.",
        "...##",
        "...##",
        "####.",
        ".....",
        ".....",
    ],
    # 16 x 16 images: strokes one pixel wide.
    ("I", 16): [
        "###",
        ".#.",
        ".#.",
        ".#.",
        "###",
    ],
    ("P", 16): [
        "##.",
        "#.#",
        "##.",
        "#..",
        "#..",
    ],
    ("S", 16): [
        ".##",
        "#..",
        ".#.",
        "..#",
        "##.",
    ],
    ("i", 16): [
        "#",
        ".",
        "#",
        "#",
        "#",
        "#",
        ".",
    ],
    ("p", 16): [
        "...",
        "...",
        "##.",
        "#.#",
        "#.#",
        "##.",
        "#..",
    ],
    ("s", 16): [
        "...",
        "...",
        ".##",
        "#..",
        ".#.",
        "..#",
        "##.",
    ],
}


def new_canvas(size):
    """A square picture; None marks a transparent pixel."""
    return [[None] * size for _ in range(size)]


def fill(canvas, x0, y0, x1, y1, colour):
    """Fills the rectangle x0..x1, y0..y1 (inclusive)."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            canvas[y][x] = colour


def put(canvas, x, y, colour):
    canvas[y][x] = colour


def text_width(text, size, gap):
    return sum(len(FONT[(c, size)][0]) for c in text) + gap * (len(text) - 1)


def draw_text(canvas, x, y, text, size, gap, colour):
    for c in text:
        glyph = FONT[(c, size)]
        for row, line in enumerate(glyph):
            for column, mark in enumerate(line):
                if mark == "#":
                    canvas[y + row][x + column] = colour
        x += len(glyph[0]) + gap


def shade(top, bottom, t):
    """Colour between top and bottom, t from 0 to 1 (for 256-colour images)."""
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))


# ---------------------------------------------------------------- pictures

def draw_app(size, colours):
    """A grey plate with a bevelled edge bearing IPS in dark blue."""
    c = new_canvas(size)
    if size == 32:
        x0, y0, x1, y1 = 1, 5, 30, 26
    else:
        x0, y0, x1, y1 = 0, 3, 15, 12
    height = y1 - y0
    for y in range(y0, y1 + 1):
        if colours == 16:
            face = SILVER
        else:
            face = shade((0xE4, 0xE4, 0xE4), (0xA8, 0xA8, 0xA8), (y - y0) / height)
        fill(c, x0, y, x1, y, face)
    # Bevel: light top and left, dark bottom and right, black outline.
    for x in range(x0 + 1, x1):
        put(c, x, y0 + 1, WHITE)
        put(c, x, y1 - 1, GREY)
    for y in range(y0 + 1, y1):
        put(c, x0 + 1, y, WHITE)
        put(c, x1 - 1, y, GREY)
    for x in range(x0 + 1, x1):
        put(c, x, y0, BLACK)
        put(c, x, y1, BLACK)
    for y in range(y0 + 1, y1):
        put(c, x0, y, BLACK)
        put(c, x1, y, BLACK)
    # Rounded corners: the four corner pixels stay transparent.
    for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
        c[y][x] = None
    if size == 32:
        # Four screw heads in the plate's corners.
        for sx, sy in ((4, 8), (26, 8), (4, 22), (26, 22)):
            put(c, sx, sy, GREY)
            put(c, sx + 1, sy + 1, WHITE if colours == 16 else (0xF0, 0xF0, 0xF0))
            put(c, sx + 1, sy, GREY)
            put(c, sx, sy + 1, GREY)
    gap = 2 if size == 32 else 1
    width = text_width("IPS", size, gap)
    glyph_height = len(FONT[("I", size)])
    tx = x0 + (x1 - x0 + 1 - width) // 2
    ty = y0 + (y1 - y0 + 1 - glyph_height) // 2
    ink = NAVY if colours == 16 else (0x00, 0x00, 0x99)
    if size == 32:
        # An engraved look: a light edge under the letters.
        draw_text(c, tx + 1, ty + 1, "IPS", size, gap, WHITE)
    draw_text(c, tx, ty, "IPS", size, gap, ink)
    return c


def draw_browse(size, colours):
    """A small open yellow folder: the back with its tab, the front tilted open."""
    c = new_canvas(size)
    back = OLIVE
    front = YELLOW
    # Back of the folder with its tab.
    fill(c, 5, 9, 12, 10, back)
    fill(c, 4, 11, 23, 24, back)
    for x in range(5, 13):
        put(c, x, 8, BLACK)
    put(c, 4, 9, BLACK)
    put(c, 4, 10, BLACK)
    put(c, 13, 9, BLACK)
    put(c, 13, 10, BLACK)
    for x in range(13, 23):
        put(c, x, 10, BLACK)
    put(c, 23, 11, BLACK)
    for y in range(11, 25):
        put(c, 3, y, BLACK)
    for y in range(11, 16):
        put(c, 24, y, BLACK)
    # A sheet of paper sticking out of the folder.
    fill(c, 7, 12, 21, 16, WHITE)
    for x in range(7, 22):
        put(c, x, 11, BLACK)
    for y in range(12, 17):
        put(c, 6, y, BLACK)
        put(c, 22, y, BLACK)
    # The front flap, tilted open: a parallelogram leaning right.
    top, bottom = 16, 25
    for y in range(top, bottom + 1):
        shift = (bottom - y) * 5 // (bottom - top)
        left = 3 + shift
        right = 23 + shift
        for x in range(left, right + 1):
            put(c, x, y, front)
        put(c, left, y, BLACK)
        put(c, right, y, BLACK)
        if y > top and y < bottom:
            put(c, left + 1, y, WHITE)
    for x in range(3 + 5, 23 + 5 + 1):
        put(c, x, top, BLACK)
    for x in range(3, 24):
        put(c, x, bottom, BLACK)
    # A shadow line under the front's top edge.
    for x in range(3 + 5 + 1, 23 + 5):
        put(c, x, top + 1, (0xFF, 0xFF, 0x80) if colours == 256 else WHITE)
    return c


def draw_document(size, colours):
    """A white page with a folded top-right corner bearing ips in blue."""
    c = new_canvas(size)
    if size == 32:
        x0, y0, x1, y1, fold = 5, 1, 26, 30, 7
    else:
        x0, y0, x1, y1, fold = 1, 0, 14, 15, 4
    height = y1 - y0
    for y in range(y0, y1 + 1):
        if colours == 16:
            paper = WHITE
        else:
            paper = shade((0xFF, 0xFF, 0xFF), (0xE0, 0xE4, 0xEC), (y - y0) / height)
        for x in range(x0, x1 + 1):
            # Cut off the folded corner.
            if x - (x1 - fold) > y - y0:
                continue
            put(c, x, y, paper)
    # Outline.
    for y in range(y0, y1 + 1):
        put(c, x0, y, BLACK)
    for x in range(x0, x1 - fold + 1):
        put(c, x, y0, BLACK)
    for x in range(x0, x1 + 1):
        put(c, x, y1, BLACK)
    for y in range(y0 + fold, y1 + 1):
        put(c, x1, y, BLACK)
    for i in range(fold + 1):
        put(c, x1 - fold + i, y0 + i, BLACK)
    # The folded-over flap.
    flap = SILVER if colours == 16 else (0xC8, 0xCC, 0xD4)
    for i in range(1, fold):
        for x in range(x1 - fold + 1, x1 - fold + i + 1):
            put(c, x, y0 + i, flap)
    for x in range(x1 - fold, x1 + 1):
        put(c, x, y0 + fold, BLACK)
    for y in range(y0, y0 + fold + 1):
        put(c, x1 - fold, y, BLACK)
    if size == 32:
        # Ruled lines of text above and below the letters.
        line = SILVER if colours == 16 else (0xB0, 0xB8, 0xC8)
        for y in (5, 24, 27):
            for x in range(x0 + 3, (x1 - fold - 1) if y == 5 else x1 - 2):
                put(c, x, y, line)
    gap = 2 if size == 32 else 1
    width = text_width("ips", size, gap)
    tx = x0 + (x1 - x0 + 1 - width) // 2
    ty = 10 if size == 32 else 5
    ink = BLUE if colours == 16 else (0x10, 0x40, 0xC0)
    draw_text(c, tx, ty, "ips", size, gap, ink)
    return c


# ---------------------------------------------------------------- ICO files

def dib_image(canvas, colours):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap and AND mask.

    Rows are stored bottom-up and padded to 4 bytes; the header's height
    counts both bitmaps (twice the icon's height), as icon images require.
    Transparent pixels have colour index 0 and a set AND bit."""
    size = len(canvas)
    palette = VGA16 if colours == 16 else PALETTE_256
    bits = 4 if colours == 16 else 8
    cache = {}
    xor_rows = []
    and_rows = []
    for y in range(size - 1, -1, -1):
        indices = []
        mask_bits = []
        for x in range(size):
            colour = canvas[y][x]
            if colour is None:
                indices.append(0)
                mask_bits.append(1)
            else:
                if colour not in cache:
                    cache[colour] = nearest(palette, colour)
                indices.append(cache[colour])
                mask_bits.append(0)
        if bits == 4:
            row = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        else:
            row = bytes(indices)
        row += b"\0" * (-len(row) % 4)
        xor_rows.append(row)
        mask = bytearray((size + 7) // 8)
        for x, bit in enumerate(mask_bits):
            if bit:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask += b"\0" * (-len(mask) % 4)
        and_rows.append(bytes(mask))
    xor = b"".join(xor_rows)
    mask = b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(xor) + len(mask), 0, 0, colours, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return header + table + xor + mask


def ico_file(images):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    count = len(images)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    entries = b""
    data = b""
    for canvas, colours in images:
        image = dib_image(canvas, colours)
        size = len(canvas)
        entries += struct.pack("<BBBBHHII", size, size,
                               16 if colours == 16 else 0, 0, 1,
                               4 if colours == 16 else 8, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def icon_images(draw, sizes, depths):
    return [(draw(size, colours), colours) for size in sizes for colours in depths]


ICONS = [
    ("app.ico", icon_images(draw_app, (32, 16), (16, 256))),
    ("browse.ico", icon_images(draw_browse, (32,), (16,))),
    ("ips_document.ico", icon_images(draw_document, (32, 16), (16, 256))),
]


# ---------------------------------------------------------------- preview

def write_png(path, pixels, width, height):
    raw = b"".join(b"\0" + bytes(c for p in pixels[y] for c in p) for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def write_preview(path):
    """Every image enlarged 8 times on a chequered ground, one icon per row,
    drawn through the palette the file uses (what Windows would show)."""
    scale, margin = 8, 8
    rows = [images for _, images in ICONS]
    width = max(sum(len(c) * scale + margin for c, _ in images) for images in rows) + margin
    height = sum(32 * scale + margin for _ in rows) + margin
    pixels = [[(0x50, 0x60, 0x70)] * width for _ in range(height)]
    top = margin
    for images in rows:
        left = margin
        for canvas, colours in images:
            palette = VGA16 if colours == 16 else PALETTE_256
            size = len(canvas)
            for y in range(size * scale):
                for x in range(size * scale):
                    colour = canvas[y // scale][x // scale]
                    if colour is None:
                        check = ((x // 4) + (y // 4)) % 2
                        colour = (0xD0, 0xD0, 0xD0) if check else (0xF8, 0xF8, 0xF8)
                    else:
                        colour = palette[nearest(palette, colour)]
                    pixels[top + y][left + x] = colour
            left += size * scale + margin
        top += 32 * scale + margin
    write_png(path, pixels, width, height)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, "..", "ui", "resources", "icons")
    preview = None
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--preview" and args:
            preview = args.pop(0)
        else:
            folder = arg
    os.makedirs(folder, exist_ok=True)
    for name, images in ICONS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico_file(images))
    if preview:
        write_preview(preview)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
