#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the tags and pictures of an audio file as JSON, read with mutagen.

{"format": class name, "tags": {KEY: [values...]}, "pictures": [{"type", "mime", "size", "description"}]}
Vorbis-comment keys are upper-cased; ID3 frames are keyed by frame id (with
their description for TXXX/COMM), APE items by key.
"""
import base64
import json
import sys

import mutagen
from mutagen.flac import Picture


def picture_entry(picture):
    return {"type": picture.type, "mime": picture.mime, "size": len(picture.data), "description": picture.desc}


def main(path):
    f = mutagen.File(path)
    out = {"format": type(f).__name__ if f is not None else None, "tags": {}, "pictures": []}
    if f is None:
        print(json.dumps(out))
        return
    for picture in getattr(f, "pictures", []) or []:
        out["pictures"].append(picture_entry(picture))
    tags = f.tags
    if tags is not None:
        if hasattr(tags, "getall") and hasattr(tags, "version"):  # ID3
            for frame in tags.values():
                key = frame.HashKey
                if frame.FrameID == "APIC":
                    out["pictures"].append({"type": int(frame.type), "mime": frame.mime, "size": len(frame.data),
                                            "description": frame.desc})
                    continue
                out["tags"].setdefault(key, []).append(str(frame))
        elif isinstance(tags, list) or hasattr(tags, "_vendor") or type(tags).__name__.endswith("VComment"):
            for key, value in tags:
                if key.upper() == "METADATA_BLOCK_PICTURE":
                    out["pictures"].append(picture_entry(Picture(base64.b64decode(value))))
                    out["tags"].setdefault(key.upper(), []).append(value)
                else:
                    out["tags"].setdefault(key.upper(), []).append(value)
        else:
            for key in tags.keys():
                value = tags[key]
                out["tags"].setdefault(str(key), []).append(str(value) if not isinstance(value, list)
                                                            else [str(v) for v in value])
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
