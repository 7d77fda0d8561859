#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Lists the top-level chunks of a RIFF file and reads its audio with Python's
wave module, as JSON, for the WAVE chunk tests.

    riffchunks.py FILE
"""
import hashlib
import json
import struct
import sys
import wave


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        data = f.read()
    riff_size = struct.unpack("<I", data[4:8])[0]
    chunks = []
    position = 12
    while position + 8 <= len(data):
        chunk_id = data[position:position + 4].decode("latin-1")
        size = struct.unpack("<I", data[position + 4:position + 8])[0]
        padded = size + (size & 1)
        chunks.append({"id": chunk_id, "offset": position, "size": size,
                       "data": hashlib.md5(data[position + 8:position + 8 + padded]).hexdigest()})
        position += 8 + padded
    with wave.open(path, "rb") as audio:
        frames = audio.readframes(audio.getnframes())
        sound = {"channels": audio.getnchannels(), "width": audio.getsampwidth(),
                 "rate": audio.getframerate(), "frames": audio.getnframes(),
                 "md5": hashlib.md5(frames).hexdigest()}
    json.dump({"fileSize": len(data), "riffSize": riff_size, "chunks": chunks, "wave": sound}, sys.stdout)


if __name__ == "__main__":
    main()
