#!/usr/bin/env python3
"""Generates platform/codepage_tables.cc from the code-page reference table.

    scripts/gen_codepage_tables.py [tests/data/codepage-tables.tsv.gz] [platform/codepage_tables.cc]

The reference table has one row per conversion: direction ("mb" or "wc"), code page,
input in hex, output in hex. "mb" rows give, for every single byte and every lead/trail
pair (trail 0x40..0xFF), the one UTF-16 unit it becomes; "wc" rows give, for every BMP unit
except U+0000 and the surrogates, the one or two bytes it becomes.

The generated source holds, per code page:
  - singles: the unit of each byte on its own (for a lead byte: what it gives when the
    input ends after it);
  - lead rows: for double-byte pages, which bytes are lead bytes and, per lead byte, the
    units of its 192 trail bytes 0x40..0xFF;
  - pair default: what a lead byte followed by a byte below 0x40 gives (the unit that the
    page's unmapped pairs give);
  - the UTF-16 to bytes direction as a two-level table: per high byte of the unit, a block
    of 256 codes, blocks shared between pages. A code below 0x100 is one byte, otherwise
    lead byte * 256 + trail byte.

Before writing anything the script checks that the tables reproduce every row, and that
the properties the converter and its fuzz target rely on hold (a double-byte code always
starts with a lead byte, a single-byte code never is one, and bytes -> UTF-16 -> bytes ->
UTF-16 gives the same units again).
"""

import collections
import gzip
import sys

SINGLE_BYTE_PAGES = (1250, 1251, 1252, 1254)
DOUBLE_BYTE_PAGES = (932, 936, 949, 950)
FIRST_TRAIL = 0x40
TRAILS = 0x100 - FIRST_TRAIL
UNMAPPED = 0x3F  # what units without a mapping become: "?"


def read_reference(path):
    mb = collections.defaultdict(dict)  # page -> {byte code: unit}
    wc = collections.defaultdict(dict)  # page -> {unit: code}
    with gzip.open(path, "rt", newline="") as f:
        for line in f:
            direction, page, source, result = line.rstrip("\r\n").split("\t")
            page = int(page)
            if direction == "mb":
                assert len(source) in (2, 4) and len(result) == 4, line
                mb[page][int(source, 16)] = int(result, 16)
            elif direction == "wc":
                assert len(source) == 4 and len(result) in (2, 4), line
                code = int(result, 16)
                assert len(result) == 2 or code >= 0x100, line
                wc[page][int(source, 16)] = code
            else:
                raise ValueError("unknown direction in " + line)
    return mb, wc


class Page:
    def __init__(self, number, mb, wc, blocks):
        self.number = number
        self.singles = [mb[b] for b in range(256)]
        leads = sorted({code >> 8 for code in mb if code > 0xFF})
        self.lead_rows = [0] * 256
        self.pairs = []
        for row, lead in enumerate(leads):
            self.lead_rows[lead] = row + 1
            self.pairs += [mb[(lead << 8) | trail] for trail in range(FIRST_TRAIL, 0x100)]
        assert len(mb) == 256 + len(leads) * TRAILS
        if leads:
            # The unit that unmapped pairs give: by far the most frequent one.
            self.pair_default = collections.Counter(self.pairs).most_common(1)[0][0]
        else:
            self.pair_default = UNMAPPED
        wide = dict(wc)
        wide[0] = 0
        self.wide_index = []
        for high in range(256):
            block = tuple(wide.get((high << 8) | low, UNMAPPED) for low in range(256))
            self.wide_index.append(blocks.setdefault(block, len(blocks)))

    def is_lead(self, byte):
        return self.lead_rows[byte] != 0

    def to_wide(self, data):
        units, i = [], 0
        while i < len(data):
            byte = data[i]
            if not self.is_lead(byte) or i + 1 == len(data):
                units.append(self.singles[byte])
                i += 1
                continue
            trail = data[i + 1]
            if trail < FIRST_TRAIL:
                units.append(self.pair_default)
            else:
                units.append(self.pairs[(self.lead_rows[byte] - 1) * TRAILS + trail - FIRST_TRAIL])
            i += 2
        return units

    def to_bytes(self, units, block_list):
        out = bytearray()
        for unit in units:
            code = block_list[self.wide_index[unit >> 8]][unit & 0xFF]
            out += bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        return bytes(out)


def check(page, mb, wc, block_list):
    for code, unit in mb.items():
        data = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        assert page.to_wide(data) == [unit], (page.number, hex(code))
    for unit, code in wc.items():
        data = bytes([code]) if code < 0x100 else bytes([code >> 8, code & 0xFF])
        assert page.to_bytes([unit], block_list) == data, (page.number, hex(unit))
        if code < 0x100:
            assert not page.is_lead(code), (page.number, hex(unit))
        else:
            assert page.is_lead(code >> 8), (page.number, hex(unit))
    # Every unit that bytes can produce converts back to bytes that produce it again.
    for unit in set(mb.values()) | {page.pair_default}:
        again = page.to_wide(page.to_bytes([unit], block_list))
        assert again == [unit], (page.number, hex(unit))


def hex_rows(values, width, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join("0x%0*X" % (width, v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def generate(pages, block_list):
    out = []
    out.append("// Generated by scripts/gen_codepage_tables.py from the platform's code-page tables.")
    out.append("// Do not edit; run the script again instead. See platform/codepage_tables.h.")
    out.append("// clang-format off")
    out.append('#include "platform/codepage_tables.h"')
    out.append("")
    out.append("namespace platform::codepage_tables {")
    out.append("namespace {")
    out.append("")
    out.append("constexpr uint16_t kWideBlocks[%d][256] = {" % len(block_list))
    for block in block_list:
        out.append("  {")
        out.append(hex_rows(block, 4))
        out.append("  },")
    out.append("};")
    for page in pages:
        n = page.number
        out.append("")
        out.append("constexpr char16_t kSingles%d[256] = {" % n)
        out.append(hex_rows(page.singles, 4))
        out.append("};")
        if page.pairs:
            out.append("constexpr uint8_t kLeadRows%d[256] = {" % n)
            out.append(hex_rows(page.lead_rows, 2))
            out.append("};")
            out.append("constexpr char16_t kPairs%d[%d] = {" % (n, len(page.pairs)))
            out.append(hex_rows(page.pairs, 4))
            out.append("};")
        out.append("constexpr uint16_t kWideIndex%d[256] = {" % n)
        out.append(hex_rows(page.wide_index, 4))
        out.append("};")
    out.append("")
    out.append("constexpr TablePage kPages[] = {")
    for page in pages:
        n = page.number
        if page.pairs:
            rows = "kLeadRows%d, kPairs%d" % (n, n)
        else:
            rows = "nullptr, nullptr"
        out.append("    {%d, kSingles%d, %s, 0x%04X, kWideIndex%d}," % (n, n, rows, page.pair_default, n))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const TablePage* FindTablePage(int code_page) {")
    out.append("  for (const TablePage& page : kPages) {")
    out.append("    if (page.code_page == code_page) return &page;")
    out.append("  }")
    out.append("  return nullptr;")
    out.append("}")
    out.append("")
    out.append("uint16_t WideToCode(const TablePage& page, char16_t unit) {")
    out.append("  return kWideBlocks[page.wide_index[unit >> 8]][unit & 0xFF];")
    out.append("}")
    out.append("")
    out.append("}  // namespace platform::codepage_tables")
    return "\n".join(out) + "\n"


def main(argv):
    source = argv[1] if len(argv) > 1 else "tests/data/codepage-tables.tsv.gz"
    target = argv[2] if len(argv) > 2 else "platform/codepage_tables.cc"
    mb, wc = read_reference(source)
    assert sorted(mb) == sorted(wc) == sorted(SINGLE_BYTE_PAGES + DOUBLE_BYTE_PAGES)
    blocks = {}
    pages = [Page(n, mb[n], wc[n], blocks) for n in sorted(mb)]
    block_list = [None] * len(blocks)
    for block, index in blocks.items():
        block_list[index] = block
    for page in pages:
        assert bool(page.pairs) == (page.number in DOUBLE_BYTE_PAGES)
        check(page, mb[page.number], wc[page.number], block_list)
    with open(target, "w", newline="\n") as f:
        f.write(generate(pages, block_list))
    print("%s: %d pages, %d shared blocks" % (target, len(pages), len(block_list)))


if __name__ == "__main__":
    main(sys.argv)
