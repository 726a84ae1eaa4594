"""Worlds and archives for the wrapper's tests, made and read byte by byte.

  worlds.py world PATH NAME BODY     a ZZT world storing NAME, BODY after its 0x32-byte header
  worlds.py zip ARCHIVE ENTRY=FILE...  an archive holding each FILE as ENTRY, deflated
  worlds.py entries ARCHIVE          each entry on a line: its name, method, CRC and the
                                     SHA-256 of its stored (compressed) bytes
  worlds.py read ARCHIVE ENTRY       the entry's bytes on stdout
  worlds.py links GREC < SCRIPT      adds to grec.dat main category links, one for each world
                                     a line of SCRIPT names, as kelvora wrote them: the menu
                                     writes a script only for a link it has
  worlds.py playdir ADDRESS FILE     the play directory's name for ADDRESS, whose world file is
                                     FILE: its name without the extension, then the FNV-1a hash
                                     of the address in lower case
"""
import hashlib
import re
import os
import struct
import sys
import zipfile

HEADER_SIZE = 0x32
LOCAL_HEADER = struct.Struct("<4sHHHHHIIIHH")


def world(path, name, body):
    stored = name.encode()
    header = bytearray(HEADER_SIZE)
    header[0:2] = b"\xff\xff"
    header[0x1D] = len(stored)
    header[0x1E:0x1E + len(stored)] = stored[:20]
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(header) + body.encode())


def make_zip(archive, pairs):
    os.makedirs(os.path.dirname(archive) or ".", exist_ok=True)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for pair in pairs:
            entry, file = pair.split("=", 1)
            z.write(file, entry)


def entries(archive):
    with open(archive, "rb") as raw, zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            raw.seek(info.header_offset)
            fields = LOCAL_HEADER.unpack(raw.read(LOCAL_HEADER.size))
            raw.seek(fields[-2] + fields[-1], 1)
            data = raw.read(info.compress_size)
            print(info.filename, info.compress_type, "%08x" % info.CRC,
                  hashlib.sha256(data).hexdigest())


def read(archive, entry):
    with zipfile.ZipFile(archive) as z:
        sys.stdout.buffer.write(z.read(entry))


def play_dir(address, file):
    h = 2166136261
    for c in address.rstrip(" ").encode().lower():
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    name = file.rsplit("/", 1)[-1]
    dot = name.rfind(".")
    name = name[:dot] if dot > 0 else name
    print("%s-%08x" % (re.sub(r"[^A-Za-z0-9_-]", "_", name[:24]), h))


NAME_WIDTH = 30
ADDRESS_WIDTH = 40


def links(grec, lines):
    records = b""
    for line in lines:
        words = line.strip(" \r").split(" ", 1)
        if len(words) < 2 or words[0] not in ("pkunzip", "zzt.exe"):
            continue
        address = ("%z" if words[0] == "pkunzip" else "") + words[1].rstrip(" ")
        name = b"World".ljust(NAME_WIDTH, b" ")
        records += name + struct.pack("<h", 0) + address.encode("latin-1")[:ADDRESS_WIDTH].ljust(
            ADDRESS_WIDTH, b" ")
    with open(grec, "ab") as f:
        f.write(records)


command = sys.argv[1]
if command == "world":
    world(sys.argv[2], sys.argv[3], sys.argv[4])
elif command == "zip":
    make_zip(sys.argv[2], sys.argv[3:])
elif command == "entries":
    entries(sys.argv[2])
elif command == "read":
    read(sys.argv[2], sys.argv[3])
elif command == "links":
    # A script's lines may be far longer than any argument list allows.
    links(sys.argv[2], sys.stdin.buffer.read().decode("latin-1").split("\n"))
elif command == "playdir":
    play_dir(sys.argv[2], sys.argv[3])
