#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes tags into an audio file with mutagen, for the metadata reader tests.

Usage: tag_with_mutagen.py FILE JSON

JSON is an object with "kind" and the items of that kind:
  id3:    {"version": 3|4, "v1": 0|2, "frames": [[ID, value], ...]}
          value: a text, or for COMM/USLT {"desc", "text", "lang"},
          for APIC {"file", "mime", "type", "desc"}
  ape:    {"items": [[key, value], ...]}  value: text, or {"name", "file"} for a
          binary cover item (file name, zero byte, image bytes)
  mp4:    {"items": [[atom, value], ...]}  value: list of texts, [[n, m]] for
          trkn/disk, true/false for cpil, [n] for tmpo, [{"file", "format"}]
          for covr, list of texts for "----:" freeform atoms
  asf:    {"attributes": [[name, value], ...]}  value: text, {"dword": n},
          {"bool": b}, or {"picture": file, "mime", "type", "desc"}
  riffid3: {"frames": [[ID, text], ...]}  an ID3v2.4 chunk in WAVE or AIFF
  vorbis: {"fields": [[key, value], ...], "pictures": [{"file", "type",
          "mime", "desc", "wrap"}]}  pictures go into METADATA_BLOCK_PICTURE,
          wrapped in CR LF lines of 64 characters when "wrap" is true
"""
import base64
import json
import struct
import sys

import mutagen
from mutagen import apev2, asf, id3, mp4
from mutagen.flac import Picture


def read(path):
    with open(path, "rb") as f:
        return f.read()


def id3_tags(path, request):
    tags = id3.ID3()
    for frame_id, value in request["frames"]:
        if frame_id == "COMM":
            tags.add(id3.COMM(encoding=3, lang=value.get("lang", "eng"), desc=value["desc"], text=value["text"]))
        elif frame_id == "USLT":
            tags.add(id3.USLT(encoding=3, lang=value.get("lang", "eng"), desc=value["desc"], text=value["text"]))
        elif frame_id == "APIC":
            tags.add(id3.APIC(encoding=3, mime=value["mime"], type=value["type"], desc=value["desc"],
                              data=read(value["file"])))
        else:
            tags.add(getattr(id3, frame_id)(encoding=3, text=value))
    tags.save(path, v1=request.get("v1", 0), v2_version=request.get("version", 4))


def ape_tags(path, request):
    tags = apev2.APEv2()
    for key, value in request["items"]:
        if isinstance(value, dict):
            tags[key] = apev2.APEValue(value["name"].encode() + b"\0" + read(value["file"]), apev2.BINARY)
        else:
            tags[key] = value
    tags.save(path)


def mp4_tags(path, request):
    f = mp4.MP4(path)
    if f.tags is None:
        f.add_tags()
    formats = {"jpeg": mp4.MP4Cover.FORMAT_JPEG, "png": mp4.MP4Cover.FORMAT_PNG, "bmp": 27}
    for atom, value in request["items"]:
        if atom == "covr":
            f.tags[atom] = [mp4.MP4Cover(read(c["file"]), imageformat=formats[c["format"]]) for c in value]
        elif atom in ("trkn", "disk"):
            f.tags[atom] = [tuple(pair) for pair in value]
        elif atom.startswith("----:"):
            f.tags[atom] = [mp4.MP4FreeForm(v.encode()) for v in value]
        else:
            f.tags[atom] = value
    f.save()


def asf_picture(value):
    data = read(value["picture"])
    text = lambda s: s.encode("utf-16-le") + b"\0\0"
    return struct.pack("<BI", value["type"], len(data)) + text(value["mime"]) + text(value["desc"]) + data


def asf_tags(path, request):
    f = asf.ASF(path)
    for name, value in request["attributes"]:
        if isinstance(value, dict) and "dword" in value:
            attribute = asf.ASFDWordAttribute(value["dword"])
        elif isinstance(value, dict) and "bool" in value:
            attribute = asf.ASFBoolAttribute(value["bool"])
        elif isinstance(value, dict):
            attribute = asf.ASFByteArrayAttribute(asf_picture(value))
        else:
            attribute = asf.ASFUnicodeAttribute(value)
        existing = list(f.tags[name]) if name in f.tags else []
        f.tags[name] = existing + [attribute]
    f.save()


def vorbis_tags(path, request):
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    for key, value in request.get("fields", []):
        existing = f.tags.get(key, [])
        f.tags[key] = existing + [value]
    values = []
    for p in request.get("pictures", []):
        picture = Picture()
        picture.type = p["type"]
        picture.mime = p["mime"]
        picture.desc = p.get("desc", "")
        picture.data = read(p["file"])
        encoded = base64.b64encode(picture.write()).decode("ascii")
        if p.get("wrap"):
            encoded = "\r\n".join(encoded[i:i + 64] for i in range(0, len(encoded), 64))
        values.append(encoded)
    if values:
        f.tags["METADATA_BLOCK_PICTURE"] = values
    f.save()


def riff_id3_tags(path, request):
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    for frame_id, value in request["frames"]:
        f.tags.add(getattr(id3, frame_id)(encoding=3, text=value))
    f.save()


KINDS = {"riffid3": riff_id3_tags, "id3": id3_tags, "ape": ape_tags, "mp4": mp4_tags, "asf": asf_tags, "vorbis": vorbis_tags}

if __name__ == "__main__":
    path, request = sys.argv[1], json.loads(sys.argv[2])
    KINDS[request["kind"]](path, request)
