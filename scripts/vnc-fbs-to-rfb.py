#!/usr/bin/env python3
"""Writes the server side of an FBS 001.000 recording from ServerInit on, as one plain stream.

Decode benchmarks of other viewers read such a stream (they skip the handshake), so the same
recording can be timed by them and by bench/vnc_decode.

    vnc-fbs-to-rfb.py IN.fbs OUT.rfb

The handshake before ServerInit is understood for RFB 3.3, 3.7 and 3.8 with security None or
VNC authentication.
"""
import struct
import sys


def fbs_stream(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"FBS 001.000\n"):
        raise SystemExit(f"{path}: not an FBS 001.000 file")
    pos, parts = 12, []
    while pos < len(data):
        if len(data) - pos < 4:
            raise SystemExit(f"{path}: block length cut short at byte {pos}")
        (length,) = struct.unpack_from(">I", data, pos)
        pos += 4
        padded = (length + 3) & ~3
        if len(data) - pos < padded + 4:
            raise SystemExit(f"{path}: block cut short at byte {pos}")
        parts.append(data[pos : pos + length])
        pos += padded + 4
    return b"".join(parts)


def server_init_offset(s):
    version = s[:12]
    if not version.startswith(b"RFB ") or len(version) < 12:
        raise SystemExit("not an RFB stream")
    minor = int(version[8:11])
    pos = 12
    if minor >= 7:
        count = s[pos]
        pos += 1
        if count == 0:
            raise SystemExit("the server refused the connection")
        types = set(s[pos : pos + count])
        pos += count
        # The server's side carries no choice: a challenge follows only with VNC authentication.
        chosen = 1 if 1 in types else 2
    else:
        (chosen,) = struct.unpack_from(">I", s, pos)
        pos += 4
    if chosen == 2:
        pos += 16 + 4  # challenge, result
    elif chosen == 1 and minor >= 8:
        pos += 4  # result
    elif chosen != 1:
        raise SystemExit(f"security type {chosen} is not understood")
    return pos


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    s = fbs_stream(sys.argv[1])
    start = server_init_offset(s)
    (name_length,) = struct.unpack_from(">I", s, start + 20)
    if start + 24 + name_length > len(s):
        raise SystemExit("ServerInit cut short")
    with open(sys.argv[2], "wb") as f:
        f.write(s[start:])


if __name__ == "__main__":
    main()
