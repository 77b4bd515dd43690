#!/usr/bin/env python3
"""Reads the shipped empty tables with the standard library only: no dBase program needed."""
import struct
import sys
from pathlib import Path

SHARED = [
    ("NOMAKT", "N", 15, 0), ("FAMR", "C", 35, 0), ("NAMER", "C", 35, 0), ("OTCHR", "C", 35, 0),
    ("POL", "N", 6, 0), ("DATAR", "D", 8, 0), ("DIAG1", "C", 200, 0), ("DIAG2", "C", 200, 0),
    ("DIAG3", "C", 200, 0), ("DIAG4", "C", 200, 0), ("DATARO", "D", 8, 0), ("VOZR", "N", 6, 0),
    ("TOWND", "C", 80, 0), ("MESTHMS", "C", 60, 0), ("NUMHM", "C", 15, 0), ("NUMKM", "C", 4, 0),
    ("NUMFM", "C", 9, 0), ("DATEREG", "D", 8, 0),
]
EXPECTED = {
    "smert.dbf": SHARED,
    "smert1.DBF": SHARED + [("PRIZ", "N", 6, 0), ("TERR", "C", 60, 0), ("LPU", "C", 200, 0)],
}


def read_table(path):
    data = path.read_bytes()
    version, _yy, _mm, _dd, rows, header_len, record_len = struct.unpack("<BBBBIHH", data[:12])
    fields = []
    for at in range(32, header_len - 1, 32):
        d = data[at:at + 32]
        fields.append((d[:11].split(b"\0")[0].decode("ascii"), chr(d[11]), d[16], d[17]))
    return {
        "version": version, "rows": rows, "header_len": header_len, "record_len": record_len,
        "language_driver": data[29], "terminator": data[header_len - 1], "size": len(data),
        "last": data[-1], "fields": fields,
    }


def main():
    folder = Path(sys.argv[1])
    failures = []
    for name, fields in EXPECTED.items():
        t = read_table(folder / name)
        checks = {
            "version 0x03": t["version"] == 0x03,
            "no rows": t["rows"] == 0,
            "language driver 0xC9": t["language_driver"] == 0xC9,
            "header length": t["header_len"] == 32 + 32 * len(fields) + 1,
            "header terminator 0x0D": t["terminator"] == 0x0D,
            "end marker 0x1A": t["last"] == 0x1A and t["size"] == t["header_len"] + 1,
            "record length": t["record_len"] == 1 + sum(f[2] for f in fields),
            "fields": t["fields"] == fields,
        }
        for what, ok in checks.items():
            print(f"{name}: {what}: {'ok' if ok else 'FAILED'}")
            if not ok:
                failures.append(f"{name}: {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
