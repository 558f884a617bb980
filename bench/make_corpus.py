#!/usr/bin/env python3
"""Writes the raw documents of the benchmark corpus; qpdf restructures them afterwards.

  make_corpus.py pdf OUT --pages N [--image-bytes B] [--sig-field]
  make_corpus.py objects OUT --pages N [--annots K]
                                    (many small objects: pages in a tree of 100 kids per node,
                                     K small text fields each, listed in the form, so that
                                     opening the document reaches every one of them)
  make_corpus.py png BMP OUT        (24-bit bitmap to PNG, for tools that take no bitmaps)

Image data is seeded random bytes without a filter, so no tool can shrink or skip it.
"""
import argparse
import random
import struct
import zlib

IMAGE_WIDTH = 2500  # pixels; height follows from the bytes wanted per image
IMAGE_BYTES_MAX = 25_000_000  # bytes per image: large, yet well below any 32-bit limit


class Writer:
    """Numbers objects in the order they are added and writes a classic cross-reference table."""

    def __init__(self, out):
        self.out = out
        self.offsets = {}
        self.pos = 0
        self.put(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def put(self, data):
        self.out.write(data)
        self.pos += len(data)

    def obj(self, num, body, stream=None):
        self.offsets[num] = self.pos
        self.put(b"%d 0 obj\n" % num)
        if stream is None:
            self.put(body + b"\nendobj\n")
            return
        self.put(body + b"\nstream\n")
        self.put(stream)
        self.put(b"\nendstream\nendobj\n")

    def finish(self, root):
        size = max(self.offsets) + 1
        start = self.pos
        self.put(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for num in range(1, size):
            self.put(b"%010d 00000 n \n" % self.offsets[num])
        self.put(b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
                 % (size, root, start))


def page_text(index, count):
    lines = [b"BT /F1 18 Tf 72 770 Td (Page %d of %d) Tj ET" % (index + 1, count)]
    for row in range(30):
        lines.append(b"BT /F1 10 Tf 72 %d Td (Line %d: benchmark text for page %d.) Tj ET"
                     % (740 - row * 20, row + 1, index + 1))
    return b"\n".join(lines)


def image_sizes(total, pages):
    """Splits the image bytes into pieces of at most IMAGE_BYTES_MAX, one per page from the first."""
    sizes = []
    while total > 0 and len(sizes) < pages:
        take = min(total, IMAGE_BYTES_MAX)
        sizes.append(take)
        total -= take
    return sizes


def write_pdf(path, pages, image_bytes, sig_field):
    random_bytes = random.Random(20240601).randbytes
    images = image_sizes(image_bytes, pages)
    catalog, tree, font = 1, 2, 3
    first_page = 4
    # Each page uses three numbers: page, content, image (the last one unused without an image).
    field = first_page + 3 * pages
    with open(path, "wb") as out:
        w = Writer(out)
        acroform = b" /AcroForm << /Fields [%d 0 R] >>" % field if sig_field else b""
        w.obj(catalog, b"<< /Type /Catalog /Pages %d 0 R%s >>" % (tree, acroform))
        kids = b" ".join(b"%d 0 R" % (first_page + 3 * i) for i in range(pages))
        w.obj(tree, b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, kids))
        w.obj(font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        for i in range(pages):
            num = first_page + 3 * i
            text = page_text(i, pages)
            xobject = b""
            if i < len(images):
                height = -(-images[i] // (3 * IMAGE_WIDTH))
                text += b"\nq 451 0 0 %d 72 60 cm /Im1 Do Q" % (451 * height // IMAGE_WIDTH)
                xobject = b" /XObject << /Im1 %d 0 R >>" % (num + 2)
            annots = b" /Annots [%d 0 R]" % field if sig_field and i == 0 else b""
            w.obj(num, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 %d 0 R >>%s >>%s >>"
                       % (tree, num + 1, font, xobject, annots))
            data = zlib.compress(text)
            w.obj(num + 1, b"<< /Length %d /Filter /FlateDecode >>" % len(data), data)
            if i < len(images):
                data = random_bytes(3 * IMAGE_WIDTH * height)
                w.obj(num + 2, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d"
                               b" /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length %d >>"
                               % (IMAGE_WIDTH, height, len(data)), data)
            else:
                w.obj(num + 2, b"null")
        if sig_field:
            w.obj(field, b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 4"
                         b" /Rect [300 60 500 120] /P %d 0 R >>" % first_page)
        w.finish(catalog)


def write_many_objects(path, pages, annots):
    """Every page and annotation its own small object, so that qpdf can put them all into
    object streams; the page tree is balanced so no single object is large."""
    fanout = 100
    catalog, font, content = 1, 2, 3
    nxt = [4]

    def take(count):
        first = nxt[0]
        nxt[0] += count
        return first

    page_nums = list(range(take(pages), take(0)))
    # Intermediate nodes, bottom up; each level's nodes get numbers after the leaves.
    levels = [page_nums]
    while len(levels[-1]) > fanout or len(levels) == 1:
        below = levels[-1]
        count = -(-len(below) // fanout)
        levels.append(list(range(take(count), take(0))))
    root_node = levels[-1][0] if len(levels[-1]) == 1 else None
    if root_node is None:
        root_node = take(1)
        levels.append([root_node])
    parent = {}
    kids = {}
    for lower, upper in zip(levels, levels[1:]):
        for i, num in enumerate(lower):
            up = upper[min(i // fanout, len(upper) - 1)] if len(upper) > 1 else upper[0]
            parent[num] = up
            kids.setdefault(up, []).append(num)
    leaf_count = {}

    def count_leaves(num):
        if num not in kids:
            return 1
        if num not in leaf_count:
            leaf_count[num] = sum(count_leaves(k) for k in kids[num])
        return leaf_count[num]

    annot_first = take(pages * annots)
    with open(path, "wb") as out:
        w = Writer(out)
        fields = b" ".join(b"%d 0 R" % (annot_first + i) for i in range(pages * annots))
        w.obj(catalog, b"<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%s] >> >>"
                       % (root_node, fields))
        w.obj(font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        data = zlib.compress(b"BT /F1 12 Tf 72 720 Td (A small page) Tj ET")
        w.obj(content, b"<< /Length %d /Filter /FlateDecode >>" % len(data), data)
        for p, num in enumerate(page_nums):
            refs = b" ".join(b"%d 0 R" % (annot_first + p * annots + a) for a in range(annots))
            w.obj(num, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                       b" /Resources << /Font << /F1 %d 0 R >> >> /Annots [%s] >>"
                       % (parent[num], content, font, refs))
            for a in range(annots):
                x = 20 + 40 * a
                w.obj(annot_first + p * annots + a,
                      b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d.%d) /F 4"
                      b" /Rect [%d 20 %d 50] /P %d 0 R >>" % (p, a, x, x + 30, num))
        for level in levels[1:]:
            for num in level:
                head = b"<< /Type /Pages" if num == root_node else (
                    b"<< /Type /Pages /Parent %d 0 R" % parent[num])
                w.obj(num, head + b" /Count %d /Kids [%s] >>"
                      % (count_leaves(num), b" ".join(b"%d 0 R" % k for k in kids[num])))
        w.finish(catalog)


def bmp_to_png(bmp_path, png_path):
    data = open(bmp_path, "rb").read()
    if data[:2] != b"BM":
        raise SystemExit("not a bitmap: " + bmp_path)
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise SystemExit("only uncompressed 24-bit bitmaps are converted")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        src = y if height < 0 else abs(height) - 1 - y  # bitmaps are stored bottom-up
        row = data[offset + src * stride: offset + src * stride + width * 3]
        rows.append(b"\0" + bytes(b for i in range(0, len(row), 3) for b in row[i:i + 3][::-1]))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(png_path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows))))
        out.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    pdf = sub.add_parser("pdf")
    pdf.add_argument("out")
    pdf.add_argument("--pages", type=int, required=True)
    pdf.add_argument("--image-bytes", type=int, default=0)
    pdf.add_argument("--sig-field", action="store_true")
    objects = sub.add_parser("objects")
    objects.add_argument("out")
    objects.add_argument("--pages", type=int, required=True)
    objects.add_argument("--annots", type=int, default=4)
    png = sub.add_parser("png")
    png.add_argument("bmp")
    png.add_argument("out")
    args = parser.parse_args()
    if args.command == "pdf":
        write_pdf(args.out, args.pages, args.image_bytes, args.sig_field)
    elif args.command == "objects":
        write_many_objects(args.out, args.pages, args.annots)
    else:
        bmp_to_png(args.bmp, args.out)


if __name__ == "__main__":
    main()
