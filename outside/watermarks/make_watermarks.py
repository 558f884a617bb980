#!/usr/bin/env python3
"""Writes the sample watermark archives beside the reader:
    make_watermarks.py FOLDER
FOLDER/DurArova.zip (digital watermark) and FOLDER/VqtWaterMark.zip (optical watermark). Each
holds one 24-bit bitmap at 96 dpi, split over two entries, since the workbench joins all entries
of an archive into one picture. The pictures are drawn here, so the archives need no files."""
import struct
import sys
import zipfile
from pathlib import Path


def bitmap(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + header + data


def digital(x, y):
    # Pale blue diagonal bands inside a thin frame.
    if x < 2 or y < 2 or x >= 238 or y >= 78:
        return (90, 120, 200)
    return (200, 215, 245) if (x + 2 * y) % 24 < 8 else (255, 255, 255)


def optical(x, y):
    # A red-and-gold guilloche-like grid, drawn opaque.
    if (x // 10 + y // 10) % 2 == 0:
        return (230, 180, 60)
    return (200, 40, 40) if (x * y) % 7 == 0 else (250, 235, 200)


def write(path, picture):
    half = len(picture) // 2
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("part1", picture[:half])
        archive.writestr("part2", picture[half:])


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    write(folder / "DurArova.zip", bitmap(240, 80, digital))
    write(folder / "VqtWaterMark.zip", bitmap(120, 120, optical))


if __name__ == "__main__":
    main()
