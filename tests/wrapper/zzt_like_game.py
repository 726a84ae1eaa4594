"""A game for KELVORA_GAME that does what ZZT 3.2 does with the world named as its last argument,
as far as a test can see (the same as zzt_stand_in.asm does under DOSBox).

It reads only that world's header (ZZT loads just its title board), takes the name stored there
and, as ZZT does when P is pressed, loads "<stored name>.ZZT" from the current directory the way
DOS opens a file: the name in upper case, cut to eight characters, matched without regard to
case, and refused when it holds a character DOS does not take in a file name. It writes what it
loaded (the 64 bytes after the header) to LOADED.TXT, or "DOS Error", and saves a game,
SAVED.SAV, holding the same bytes. A loaded world whose bytes after the header begin with "!"
is changed, as the editor saves one: "played" is appended to it.
"""
import os
import sys

HEADER_SIZE = 0x32
NAME_LENGTH = 0x1D
NAME = 0x1E
NAME_CAPACITY = 20
BODY_SIZE = 64
DOS_NAME_BYTES = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_^$~!#%&-{}@'`()")


def stored_name(world):
    with open(world, "rb") as f:
        header = f.read(HEADER_SIZE)
    length = min(header[NAME_LENGTH], NAME_CAPACITY)
    return header[NAME:NAME + length]


def dos_open(name):
    base = name.upper()[:8]
    if not base or not set(base) <= DOS_NAME_BYTES:
        return None
    wanted = (base + b".ZZT").lower()
    for entry in os.listdir(b"."):
        if entry.lower() == wanted:
            return entry
    return None


def main():
    found = dos_open(stored_name(sys.argv[-1]))
    if found is None:
        with open("LOADED.TXT", "wb") as f:
            f.write(b"DOS Error")
        return
    with open(found, "rb") as f:
        body = f.read()[HEADER_SIZE:HEADER_SIZE + BODY_SIZE]
    if body.startswith(b"!"):
        with open(found, "ab") as f:
            f.write(b"played\n")
    for name in ("LOADED.TXT", "SAVED.SAV"):
        with open(name, "wb") as f:
            f.write(body)


main()
