#!/usr/bin/env python3
"""Writes the import benchmark's input files into OUTDIR (stdlib only, deterministic).

  bookings.csv           200,000 bookings-like rows of 10 columns and a header
  bookings.xlsx          bookings-like rows (inline texts) until the sheet part is just under
                         32 MiB: about 60,000
  two-columns.xlsx       200,000 rows of two columns, the header included
"""
import datetime
import os
import random
import struct
import sys
import zlib

SHEET_LIMIT = 32 << 20
HEADER = ['Number', 'Guest', 'Room', 'Check-in date', 'Check-out date', 'Nights', 'Rate', 'Total',
          'Status', 'Source']
FIRST = ['Ana', 'Bo', 'Chen', 'Dmitri', 'Esra', 'Farah', 'Goran', 'Hana', 'Ivo', 'Jun', 'Kemal', 'Lena']
LAST = ['Silva', 'Nguyen', 'Okafor', 'Rossi', 'Haddad', 'Kowalski', 'Tanaka', 'Fischer', 'Singh']
STATUS = ['Confirmed', 'Checked in', 'Checked out', 'Cancelled']
SOURCE = ['Walk-in', 'Phone', 'Web', 'Agent', 'OTA']


def bookings(count, rng):
    day0 = datetime.date(2023, 1, 1)
    for i in range(count):
        check_in = day0 + datetime.timedelta(days=rng.randrange(900))
        nights = rng.randrange(1, 15)
        rate = rng.choice([1500, 2200, 3500, 4800]) + rng.randrange(4) * 250
        # Totals carry tax, so most are reals with long binary expansions, as stored by
        # spreadsheet programs.
        yield ['BKG-%06d' % (i + 1), '%s %s.' % (rng.choice(FIRST), rng.choice(LAST)[0]),
               str(100 + rng.randrange(60)), check_in, check_in + datetime.timedelta(days=nights), nights,
               rate, rate * nights * 1.18, rng.choice(STATUS), rng.choice(SOURCE)]


def write_csv(path, count, rng):
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(','.join(HEADER) + '\n')
        for row in bookings(count, rng):
            cells = [str(c) if not isinstance(c, float) else '%.0f' % c for c in row]
            cells[1] = '"%s"' % cells[1] if rng.random() < 0.1 else cells[1]
            f.write(','.join(cells) + '\n')
    if os.path.getsize(path) > 15_728_640:
        sys.exit('%s is larger than an import may be' % path)


def column_name(i):
    name = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


class Strings:
    def __init__(self):
        self.index = {}
        self.items = []

    def get(self, text):
        if text not in self.index:
            self.index[text] = len(self.items)
            self.items.append(text)
        return self.index[text]

    def xml(self):
        body = ''.join('<si><t>%s</t></si>' % s for s in self.items)
        return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.'
                'openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
                % (len(self.items), len(self.items), body)).encode()


def cell(ref, value, strings, inline):
    # Styled cells as a formatted table writes them: s="1" is a date, s="2" the body style.
    if isinstance(value, datetime.date):
        return '<c r="%s" s="1"><v>%d</v></c>' % (ref, (value - datetime.date(1899, 12, 30)).days)
    if isinstance(value, (int, float)):
        return '<c r="%s" s="2"><v>%s</v></c>' % (ref, repr(value) if isinstance(value, float) else value)
    if inline:
        return '<c r="%s" s="2" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)
    return '<c r="%s" s="2" t="s"><v>%d</v></c>' % (ref, strings.get(value))


SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.'
              'openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/'
              'officeDocument/2006/relationships" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/'
              '2009/9/ac"><sheetData>')
SHEET_TAIL = '</sheetData></worksheet>'


def sheet_xml(header, rows, limit_bytes, max_rows, strings, inline):
    parts = [SHEET_HEAD]
    size = len(SHEET_HEAD) + len(SHEET_TAIL)
    count = 0
    for values in [header] + rows:
        if count >= max_rows:
            break
        n = count + 1
        row = '<row r="%d" spans="1:%d" x14ac:dyDescent="0.25">%s</row>' % (n, len(values), ''.join(cell('%s%d' % (column_name(i), n), v, strings, inline)
                                                   for i, v in enumerate(values)))
        if size + len(row) > limit_bytes:
            break
        parts.append(row)
        size += len(row)
        count += 1
    parts.append(SHEET_TAIL)
    return ''.join(parts).encode(), count


DOS_DATE = (0 << 9) | (1 << 5) | 1  # 1980-01-01, the first date a ZIP entry can hold


def zip_file(path, entries):
    body, directory = bytearray(), bytearray()
    for name, data in entries:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        payload = c.compress(data) + c.flush()
        crc = zlib.crc32(data)
        offset = len(body)
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 8, 0, DOS_DATE, crc, len(payload), len(data),
                            len(name), 0) + name.encode() + payload
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 8, 0, DOS_DATE, crc, len(payload),
                                 len(data), len(name), 0, 0, 0, 0, 0, offset) + name.encode()
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(directory), len(body), 0)
    with open(path, 'wb') as f:
        f.write(bytes(body) + bytes(directory) + end)


WORKBOOK = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="http://schemas.'
            b'openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/'
            b'officeDocument/2006/relationships"><workbookPr/><sheets><sheet name="Bookings" sheetId="1" '
            b'r:id="rId1"/></sheets></workbook>')
RELS = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.'
        b'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.'
        b'openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/'
        b'officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
# The package parts a spreadsheet program looks for first: what each part holds, and where the
# workbook is. Without them the file is not a workbook to those programs.
CONTENT_TYPES = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
                 b'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="'
                 b'application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
                 b'ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="'
                 b'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override '
                 b'PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
                 b'officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" '
                 b'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
                 b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-'
                 b'officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
PACKAGE_RELS = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://'
                b'schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://'
                b'schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                b'Target="xl/workbook.xml"/></Relationships>')
STYLES = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="http://schemas.'
          b'openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="3"><xf numFmtId="0"/>'
          b'<xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="0" applyAlignment="1"/></cellXfs></styleSheet>')


def write_xlsx(path, header, rows, max_rows, inline):
    strings = Strings()
    sheet, count = sheet_xml(header, rows, SHEET_LIMIT - 1024, max_rows, strings, inline)
    print('%s: %d rows, sheet part %d bytes' % (os.path.basename(path), count, len(sheet)), file=sys.stderr)
    zip_file(path, [('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', PACKAGE_RELS),
                    ('xl/workbook.xml', WORKBOOK), ('xl/_rels/workbook.xml.rels', RELS),
                    ('xl/styles.xml', STYLES), ('xl/sharedStrings.xml', strings.xml()),
                    ('xl/worksheets/sheet1.xml', sheet)])
    return count, len(sheet)


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(2024)
    write_csv(os.path.join(out_dir, 'bookings.csv'), 200_000, rng)
    rows = list(bookings(100_000, rng))
    # Streaming writers put texts inline; the two-column file uses the shared strings.
    write_xlsx(os.path.join(out_dir, 'bookings.xlsx'), HEADER, rows, 200_000, inline=True)
    pairs = [['Guest %d' % i, float(i % 997) * 2.5] for i in range(200_000)]
    write_xlsx(os.path.join(out_dir, 'two-columns.xlsx'), ['Guest', 'Amount'], pairs, 200_000, inline=False)


if __name__ == '__main__':
    main()
