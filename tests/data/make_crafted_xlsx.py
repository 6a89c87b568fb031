#!/usr/bin/env python3
"""Writes workbooks that each show one fault an XLSX import must refuse.

Usage: make_crafted_xlsx.py OUTDIR

Every file is named after its fault. The archives are assembled by hand (not with
zipfile) so that headers can disagree with the data, entries can overlap and the
directory can be cut short.
"""
import os
import struct
import sys
import zlib

WORKBOOK = (b'<?xml version="1.0" encoding="UTF-8"?>'
            b'<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
            b'<sheets><sheet name="Sheet1" sheetId="1"/></sheets></workbook>')
SHEET = (b'<worksheet><sheetData><row><c t="inlineStr"><is><t>name</t></is></c></row>'
         b'<row><c t="inlineStr"><is><t>Ana</t></is></c></row></sheetData></worksheet>')


def deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    def __init__(self, name, data, method=8, flags=0, declared=None, raw=None):
        self.name = name.encode()
        self.method = method
        self.flags = flags
        self.size = len(data)
        self.declared = self.size if declared is None else declared
        if raw is not None:
            self.payload = raw
        else:
            self.payload = deflate(data) if method == 8 else data
        self.crc = zlib.crc32(data)
        self.offset = None


def local_header(e):
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, e.flags, e.method, 0, 0, e.crc,
                       len(e.payload), e.declared, len(e.name), 0) + e.name


def directory_record(e, name_length=None):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, e.flags, e.method, 0, 0, e.crc,
                       len(e.payload), e.declared,
                       len(e.name) if name_length is None else name_length, 0, 0, 0, 0, 0,
                       e.offset) + e.name


def end_record(count, dir_size, dir_offset):
    return struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, dir_size, dir_offset, 0)


def archive(entries, shared=None):
    """Lays entries out one after another. `shared` maps entry names to the entry whose
    local header and data they reuse (overlapping entries)."""
    out = bytearray()
    for e in entries:
        if shared and e.name.decode() in shared:
            continue
        e.offset = len(out)
        out += local_header(e) + e.payload
    if shared:
        by_name = {e.name.decode(): e for e in entries}
        for name, target in shared.items():
            e = by_name[name]
            e.offset, e.payload, e.declared = by_name[target].offset, by_name[target].payload, 100
    directory = b''.join(directory_record(e) for e in entries)
    return bytes(out) + directory + end_record(len(entries), len(directory), len(out))


def basic(sheet=SHEET, shared_strings=None, workbook=WORKBOOK):
    entries = [Entry('xl/workbook.xml', workbook), Entry('xl/worksheets/sheet1.xml', sheet)]
    if shared_strings is not None:
        entries.append(Entry('xl/sharedStrings.xml', shared_strings))
    return entries


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    files = {}

    # Valid: the control case the faults below are variations of.
    files['valid-two-rows.xlsx'] = archive(basic())

    # 40 MiB of zeros honestly declared: refused from the directory, before inflating.
    bomb = b'<worksheet>' + b' ' * (40 << 20) + b'</worksheet>'
    files['ratio-bomb-declared.xlsx'] = archive([Entry('xl/workbook.xml', WORKBOOK),
                                                 Entry('xl/worksheets/sheet1.xml', bomb)])
    # The same data declared as 1 KiB: caught while inflating.
    files['lying-size-header.xlsx'] = archive([Entry('xl/workbook.xml', WORKBOOK),
                                               Entry('xl/worksheets/sheet1.xml', bomb, declared=1024)])

    # Every part points at one local entry that inflates to 30 MiB: no part alone is too
    # large, but together they pass the running total.
    big = WORKBOOK + b' ' * (30 << 20)
    entries = [Entry('xl/workbook.xml', big), Entry('xl/sharedStrings.xml', b''),
               Entry('xl/styles.xml', b''), Entry('xl/worksheets/sheet1.xml', b'')]
    files['overlapping-entries.xlsx'] = archive(
        entries, shared={'xl/sharedStrings.xml': 'xl/workbook.xml', 'xl/styles.xml': 'xl/workbook.xml',
                         'xl/worksheets/sheet1.xml': 'xl/workbook.xml'})

    # Three entries that each declare 30 MiB: more than 64 MiB in total.
    files['declared-sizes-above-total.xlsx'] = archive(
        [Entry('xl/workbook.xml', WORKBOOK, declared=30 << 20),
         Entry('xl/sharedStrings.xml', b'<sst/>', declared=30 << 20),
         Entry('xl/worksheets/sheet1.xml', SHEET, declared=30 << 20)])

    files['too-many-entries.xlsx'] = archive(
        basic() + [Entry('pad/%d' % i, b'', method=0) for i in range(4095)])

    files['encrypted-entry.xlsx'] = archive([Entry('xl/workbook.xml', WORKBOOK, flags=1),
                                             Entry('xl/worksheets/sheet1.xml', SHEET)])

    laughs = (b'<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">'
              b'<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>'
              b'<sst><si><t>&lol2;</t></si></sst>')
    files['dtd-in-shared-strings.xlsx'] = archive(basic(shared_strings=laughs))
    files['entity-declaration-lower-case.xlsx'] = archive(
        basic(shared_strings=b'<sst><!entity x "y"><si><t>a</t></si></sst>'))

    # The last directory record names more bytes than the file holds.
    entries = basic()
    body = archive(entries)
    directory_offset = struct.unpack_from('<I', body, len(body) - 6)[0]
    cut = bytearray(body[:directory_offset])
    records = [directory_record(e) for e in entries]
    records[-1] = directory_record(entries[-1], name_length=60000)
    directory = b''.join(records)
    files['truncated-directory.xlsx'] = bytes(cut) + directory + end_record(len(entries), len(directory),
                                                                              directory_offset)

    # The end record announces more entries than the directory holds, and the directory
    # runs to the end of the file (the end record is found before it).
    directory = b''.join(directory_record(e) for e in entries)
    files['directory-missing-entries.xlsx'] = bytes(cut) + end_record(5, len(directory), directory_offset + 22) \
        + directory

    # A directory record with a wrong signature.
    bad = bytearray(body)
    bad[directory_offset:directory_offset + 4] = b'PK\x09\x09'
    files['damaged-directory-signature.xlsx'] = bytes(bad)

    # The workbook's local header has a wrong signature.
    bad = bytearray(body)
    bad[0:4] = b'PK\x09\x09'
    files['damaged-local-header.xlsx'] = bytes(bad)

    # The directory claims more compressed data than the file holds.
    entries = basic()
    body = bytearray(archive(entries))
    directory_offset = struct.unpack_from('<I', body, len(body) - 6)[0]
    second = directory_offset + 46 + len(entries[0].name)
    struct.pack_into('<I', body, second + 20, 10_000_000)
    files['entry-data-past-end.xlsx'] = bytes(body)

    # A local header offset beyond the end of the file.
    body = bytearray(archive(basic()))
    directory_offset = struct.unpack_from('<I', body, len(body) - 6)[0]
    struct.pack_into('<I', body, directory_offset + 42, len(body) + 100)
    files['local-header-outside-file.xlsx'] = bytes(body)

    files['unsupported-compression-method.xlsx'] = archive(
        [Entry('xl/workbook.xml', WORKBOOK, method=12, raw=b'BZh91AY&SY'), Entry('xl/worksheets/sheet1.xml', SHEET)])

    # A dynamic block whose code-length code is over-subscribed (all 19 lengths are 1).
    bits = [0, 0, 1] + [0] * 5 + [0] * 5 + [1, 1, 1, 1] + [1, 0, 0] * 19
    damaged = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        damaged[i // 8] |= bit << (i % 8)
    files['damaged-deflate-table.xlsx'] = archive(
        [Entry('xl/workbook.xml', WORKBOOK, raw=bytes(damaged)), Entry('xl/worksheets/sheet1.xml', SHEET)])

    # A deflate stream cut in half: decoding stops quietly and the XML then fails.
    whole = deflate(SHEET)
    files['cut-deflate-stream.xlsx'] = archive(
        [Entry('xl/workbook.xml', WORKBOOK), Entry('xl/worksheets/sheet1.xml', SHEET, raw=whole[:len(whole) // 2])])

    files['missing-workbook.xlsx'] = archive([Entry('xl/worksheets/sheet1.xml', SHEET)])
    files['missing-worksheet.xlsx'] = archive([Entry('xl/workbook.xml', WORKBOOK)])
    files['workbook-without-sheet.xlsx'] = archive(
        basic(workbook=b'<workbook><sheets/></workbook>'))
    files['invalid-workbook-xml.xlsx'] = archive(basic(workbook=b'<workbook><sheets>'))
    files['invalid-shared-strings-xml.xlsx'] = archive(basic(shared_strings=b'<sst><si><t>a</si></sst>'))
    files['invalid-worksheet-xml.xlsx'] = archive(basic(sheet=b'<worksheet><row></worksheet>'))
    files['invalid-styles-xml.xlsx'] = archive(basic() + [Entry('xl/styles.xml', b'<styleSheet')])
    files['invalid-relationships-xml.xlsx'] = archive(
        basic(workbook=WORKBOOK.replace(b'sheetId="1"', b'sheetId="1" r:id="rId1"'))
        + [Entry('xl/_rels/workbook.xml.rels', b'<Relationships><Relationship')])

    # No end-of-central-directory record at all.
    files['no-end-record.xlsx'] = b'PK\x03\x04' + b'\0' * 200

    for name, data in files.items():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
