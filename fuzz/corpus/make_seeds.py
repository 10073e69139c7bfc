#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the small seed inputs of the fuzz targets (run from anywhere)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    os.makedirs(os.path.join(here, target), exist_ok=True)
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


def pattern(n, seed):
    return bytearray((seed + i * 7) & 0xFF for i in range(n))


def group(name, security=10, seed=0x40):
    g = pattern(153, seed)
    g[2] = len(name)
    g[3:3 + len(name)] = name.encode("latin-1")
    g[43:45] = struct.pack("<H", security)
    return bytes(g)


def area(name, group_no, alt=(0, 0, 0), path="C:\\FILES", seed=0x20):
    a = pattern(168, seed)
    a[4] = len(name)
    a[5:5 + len(name)] = name.encode("latin-1")
    a[46] = len(path)
    a[47:47 + len(path)] = path.encode("latin-1")
    a[111:113] = struct.pack("<H", group_no)
    a[148:154] = struct.pack("<HHH", *alt)
    return bytes(a)


def disk(group_no, drive=b" ", device=0, options=(0, 0, 1), security=10):
    d = bytearray(105)
    d[0:2] = struct.pack("<H", group_no)
    d[2:3] = drive
    d[3] = device
    for s in range(8):
        d[4 + 2 * s:6 + 2 * s] = struct.pack("<H", security + s)
        d[20 + 4 * s:24 + 4 * s] = bytes([s, 1, 2, 3])
        d[52 + 4 * s:56 + 4 * s] = bytes([4, 5, 6, s])
    d[84:90] = struct.pack("<HHH", *options)
    return bytes(d)


# record_files_fuzz: group number, then the file bytes.
areas = area("Uploads", 2) + area("Games", 1, (0, 2, 0)) + area("No path", 2, path="", seed=0x90)
put("record_files_fuzz", "group-2", struct.pack("<H", 2) + areas)
put("record_files_fuzz", "partial-record", struct.pack("<H", 1) + areas + b"\x55" * 40)
put("record_files_fuzz", "groups", struct.pack("<H", 3) + group("One") + group("", seed=1) + group("Three" * 8))

# catalogue_fuzz: flags, FGROUPS.RA length, FGROUPS.RA, DISKS.DAT.
groups = group("One", 5) + group("", seed=0x60) + group("Three") + group("x" * 40, 7)
disks = disk(4, b"K", 3) + disk(1, b"A") + disk(2, b"Z") + disk(4, b"L", 9) + b"\x66" * 50
put("catalogue_fuzz", "overlay", bytes([0]) + struct.pack("<H", len(groups)) + groups + disks)
put("catalogue_fuzz", "first-run", bytes([1]) + struct.pack("<H", len(groups)) + groups)
put("catalogue_fuzz", "unmark", bytes([2]) + struct.pack("<H", len(groups)) + groups + disks)

# pick_list_fuzz: rows, cols, colour, shape, [row, col,] max_visible, first,
# title length, count, one byte per item, then one event per byte.
keys = bytes([1, 0, 0, 6, 6, 1, 1, 0xF0])            # down, up, down, down, space, enter
put("pick_list_fuzz", "marking-centred", bytes([13, 40, 1, 0x07, 16, 0, 10, 5]) + bytes([0x25, 0x66, 0xE4, 0x10, 0x30]) + keys)
put("pick_list_fuzz", "scroll-placed", bytes([0, 0, 0, 0x00, 3, 70, 4, 30, 0, 30]) + bytes([40] * 30) + bytes([3, 3, 2, 5, 4, 0xC0, 5, 50, 0xE0, 0, 0]))
put("pick_list_fuzz", "small-screen-click", bytes([0, 0, 1, 0x07, 19, 2, 40, 25]) + bytes([69] * 25) + bytes([0xC0, 6, 20, 11, 0xF8]))

# menu_fuzz: rows, cols, colour, start (entry, bit 4: opened by hot key),
# then events (indices into the target's key table).
put("menu_fuzz", "hot-key-down-enter", bytes([13, 40, 1, 0x11, 1, 1, 3, 0xF0]))
put("menu_fuzz", "alt-tap-move-open", bytes([0, 0, 0, 0x02, 6, 3, 3, 1, 8, 1, 0xC0, 0, 10, 0xF8]))
put("menu_fuzz", "many-scroll-hot", bytes([0, 90, 1, 0x12, 1, 1, 1, 5, 17, 12, 0xE0, 5, 5]))

# form_fuzz: rows, cols, colour, drive, device, three options (2 bytes
# each), then events.
put("form_fuzz", "type-drive-device-choose", bytes([13, 40, 1]) + b"q" + bytes([7]) + struct.pack("<HHH", 0, 1, 5)
    + bytes([17, 21, 22, 0, 11, 12, 3, 25, 13]))
put("form_fuzz", "f9-list-and-quit", bytes([0, 0, 0]) + b" " + bytes([255]) + struct.pack("<HHH", 9, 0, 1)
    + bytes([0, 0, 12, 1, 0xF0, 12, 0xF8, 15]))
put("form_fuzz", "clicks-and-buttons", bytes([20, 80, 1]) + b"\x82" + bytes([0]) + struct.pack("<HHH", 0, 0, 0)
    + bytes([0xC0, 9, 40, 5, 5, 5, 5, 5, 5, 25, 14]))

# mount_fuzz: disk index, disk record, FGROUPS.RA length, FGROUPS.RA,
# FILES.RA.
groups = group("One") + group("", seed=0x60) + group("A group name of twenty-five") + group("Four")
areas = area("Uploads", 3) + area("Games", 1, (0, 3, 0)) + area("A name of thirty-five characters..", 3, path="") \
    + area("Other", 4)
put("mount_fuzz", "options-yes", struct.pack("<H", 1) + disk(3, b"M", 4, (0, 0, 0)) + struct.pack("<H", len(groups)) + groups + areas)
put("mount_fuzz", "options-no", struct.pack("<H", 2) + disk(4, b"n", 255, (1, 7, 1)) + struct.pack("<H", len(groups)) + groups + areas + b"\x99" * 20)

# list_fuzz: flags (bit 0: ASCII names), FGROUPS.RA length, FGROUPS.RA,
# FILES.RA.
groups = group("One", 5) + group("", seed=0x60) + group("Three \x82\xb0 x" + "y" * 30, 65535) + group("Four", 0)
areas = area("Uploads", 1) + area("Both ways", 3, (1, 3, 0)) + area("No path", 1, path="") \
    + area("Only alt", 0, (0, 0, 4)) + area("Named \x01\x00 nul", 4) + area("x" * 35, 3)
put("list_fuzz", "utf8", bytes([0]) + struct.pack("<H", len(groups)) + groups + areas + b"\x10" * 30)
put("list_fuzz", "ascii", bytes([1]) + struct.pack("<H", len(groups)) + groups + areas)

# key_decoder_fuzz: flags (bit 0 UTF-8, bit 1 mouse, the rest the escape
# delay), split point, then (pause, byte) pairs; a pause byte of 200 and up
# waits that less 200 milliseconds.
def timed(data, pauses=None):
    pauses = pauses or {}
    return b"".join(bytes([pauses.get(i, 0), b]) for i, b in enumerate(data))


put("key_decoder_fuzz", "keys", bytes([0x63, 5]) + timed(b"\x1bOA\x1b[1;5Dx\x1bg\x1b\x1b[21~\x1b[[A\r\x7f"))
put("key_decoder_fuzz", "lone-esc", bytes([0x63, 1]) + timed(b"\x1bgq\x1b[5~", {1: 255, 3: 210}))
put("key_decoder_fuzz", "mouse", bytes([0x63, 9]) + timed(b"\x1b[<0;11;6M\x1b[<0;11;6m\x1b[<64;2;2M\x1b[M +&\x1b[M#+&"))
put("key_decoder_fuzz", "utf8-and-unknown", bytes([0x61, 4]) + timed("é€".encode() + b"\x1b[99~\x1bOz\x1b-\xc3"))
put("key_decoder_fuzz", "latin1", bytes([0x60, 2]) + timed(b"\xe9\xc4\x1b\xe9"))

# glyph_map_fuzz: code page 437 bytes.
put("glyph_map_fuzz", "frames-and-glyphs", bytes([0xB0, 0xC9, 0xCD, 0xBB, 0xFB, 0x18, 0x19, 0x11, 0xC4, 0xD9, 0x01, 0x00,
                                                  0x07, 0x1B, 0x82, 0x41, 0x7F, 0xFF]))

# colour_map_fuzz: a count of (attribute, other attribute) pairs, then
# (kind, three bytes) quadruples: a cube colour, a ramp grey or any RGB.
put("colour_map_fuzz", "screen", bytes([6, 0x17, 0x97, 0x1F, 0x17, 0x70, 0x07, 0x4F, 0x47, 0x7F, 0x70, 0x0F, 0x8F])
    + bytes([0xAA, 0x55, 0x00, 3, 0xAA, 0xAA, 0xAA, 200]))

# journal_recovery_fuzz: mode (bit 0 crafted, bit 1 done), FGROUPS.RA and
# FILES.RA each with a u16 length, then a crafted journal's group number,
# group record old and new, a count of areas, each number, old, new.
jg = group("Files", 10)
jg_new = bytearray(jg)
jg_new[2] = 30
jg_new[3:33] = b"Files" + b" " * 25
ja = area("Uploads", 1) + area("Games", 2)
ja1_new = bytearray(ja[:168])
ja1_new[154] = 7  # the device
crafted = struct.pack("<H", 1) + jg + bytes(jg_new) + bytes([1]) + struct.pack("<H", 1) + ja[:168] + bytes(ja1_new)
files_old = struct.pack("<H", len(jg)) + jg + struct.pack("<H", len(ja)) + ja
files_new = struct.pack("<H", len(jg)) + bytes(jg_new) + struct.pack("<H", len(ja)) + bytes(ja1_new) + ja[168:]
put("journal_recovery_fuzz", "pending-old", bytes([1]) + files_old + crafted)
put("journal_recovery_fuzz", "pending-new", bytes([1]) + files_new + crafted)
put("journal_recovery_fuzz", "done-new", bytes([3]) + files_new + crafted)
put("journal_recovery_fuzz", "raw", bytes([0]) + files_old + b"VARNELJ\x01" + bytes(200))
