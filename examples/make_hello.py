#!/usr/bin/env python3
"""Writes hello.keys, the example key file that scripts/run opens.

Each record is 4 bytes, little-endian: ASCII code, scan code, time in ticks of
1/18 second (16 bits); the file ends with two zero bytes.
"""
import pathlib
import struct

# Scan codes of the US keyboard for the characters typed below.
SCANS = {
    **{c: s for c, s in zip("qwertyuiop", range(0x10, 0x1A))},
    **{c: s for c, s in zip("asdfghjkl", range(0x1E, 0x27))},
    **{c: s for c, s in zip("zxcvbnm", range(0x2C, 0x33))},
    **{c: s for c, s in zip("1234567890", range(0x02, 0x0C))},
    ",": 0x33, ".": 0x34, " ": 0x39, "!": 0x02, "?": 0x35,
}

STEP = 3    # ticks between typed keys
PAUSE = 54  # a three-second pause

records = []
time = 0


def key(ascii_code, scan, gap=STEP):
    global time
    if records:
        time += gap
    records.append((ascii_code, scan, time))


def text(s, gap=STEP):
    for i, c in enumerate(s):
        # Capitals and '!', '?' are typed with Shift: the shifted ASCII code
        # and the key's own scan code.
        key(ord(c), SCANS[c.lower()], gap if i == 0 else STEP)


ENTER = (0x0D, 0x1C)
text("Hello, world")
key(*ENTER)
key(0, 0x3B)          # F1
key(0, 0x48)          # Up
key(0, 0x50)          # Down
key(0, 0x4B)          # Left
key(0, 0x4D)          # Right
key(0, 0x47)          # Home
key(0, 0x4F)          # End
text("Bye now!", gap=PAUSE)
key(*ENTER)
key(0, 0x56)          # Shift F3
key(0x01, 0x1E)       # Ctrl A
key(0, 0x2D)          # Alt X
key(0x09, 0x0F)       # Tab
key(0x1B, 0x01)       # Esc

data = b"".join(struct.pack("<BBH", a, s, t) for a, s, t in records) + b"\0\0"
pathlib.Path(__file__).with_name("hello.keys").write_bytes(data)
print(f"hello.keys: {len(records)} records, {len(data)} bytes")
