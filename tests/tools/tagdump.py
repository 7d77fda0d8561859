#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads (or seeds) the tags of an audio file with mutagen, independently of
taglib, for the tag-writer tests.

    tagdump.py dump KIND FILE   prints the tag as JSON
    tagdump.py seed KIND FILE   fills the tag with keys other programs write

KIND is id3v2, id3v1, ape, flac, ogg, opus, speex or mp4 (opus and speex
dump only).
"""
import base64
import json
import struct
import sys

import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.mp4
import mutagen.oggopus
import mutagen.oggspeex
import mutagen.oggvorbis


def b64(data):
    return base64.b64encode(bytes(data)).decode("ascii")


def picture_json(picture):
    return {
        "type": picture.type,
        "mime": picture.mime,
        "desc": picture.desc,
        "width": picture.width,
        "height": picture.height,
        "depth": picture.depth,
        "colors": picture.colors,
        "data": b64(picture.data),
    }


def dump_id3v2(path):
    try:
        tags = mutagen.id3.ID3(path, translate=False)
    except mutagen.id3.ID3NoHeaderError:
        return {"version": None, "frames": []}
    frames = []
    for frame in tags.values():
        entry = {"id": frame.FrameID}
        if hasattr(frame, "encoding"):
            entry["encoding"] = int(frame.encoding)
        if isinstance(frame, mutagen.id3.TextFrame):
            entry["text"] = [str(text) for text in frame.text]
        if isinstance(frame, (mutagen.id3.COMM, mutagen.id3.USLT)):
            entry["lang"] = frame.lang
            entry["desc"] = frame.desc
            entry["text"] = [frame.text] if isinstance(frame.text, str) else [str(t) for t in frame.text]
        if isinstance(frame, mutagen.id3.APIC):
            entry.update({"mime": frame.mime, "type": int(frame.type), "desc": frame.desc, "data": b64(frame.data)})
        frames.append(entry)
    return {"version": list(tags.version), "frames": frames}


def dump_id3v1(path):
    with open(path, "rb") as f:
        f.seek(-128, 2)
        data = f.read(128)
    if not data.startswith(b"TAG"):
        return {}

    def text(raw):
        return raw.split(b"\0")[0].decode("latin-1").rstrip(" ")

    result = {
        "title": text(data[3:33]),
        "artist": text(data[33:63]),
        "album": text(data[63:93]),
        "year": text(data[93:97]),
        "genre": data[127],
    }
    if data[125] == 0:
        result["comment"] = text(data[97:125])
        result["track"] = data[126]
    else:
        result["comment"] = text(data[97:127])
        result["track"] = 0
    return result


def raw_ape_items(path):
    """The items of the last APEv2 tag of the file, with their flags, parsed
    from the bytes (mutagen does not keep the read-only flag)."""
    with open(path, "rb") as f:
        data = f.read()
    footer = data.rfind(b"APETAGEX")
    if footer < 0:
        return []
    _version, size, count, _flags = struct.unpack("<IIII", data[footer + 8:footer + 24])
    position = footer + 32 - size
    items = []
    for _ in range(count):
        value_size, flags = struct.unpack("<II", data[position:position + 8])
        key_end = data.index(b"\0", position + 8)
        key = data[position + 8:key_end].decode("ascii")
        value = data[key_end + 1:key_end + 1 + value_size]
        items.append({"key": key, "flags": flags, "value": b64(value)})
        position = key_end + 1 + value_size
    return items


def dump_ape(path):
    try:
        tags = mutagen.apev2.APEv2(path)
    except mutagen.apev2.APENoHeaderError:
        return {"items": {}, "raw": []}
    items = {}
    for key, value in tags.items():
        if value.kind == mutagen.apev2.TEXT:
            items[key] = {"kind": "text", "text": list(value)}
        else:
            items[key] = {"kind": "binary", "value": b64(value.value)}
    return {"items": items, "raw": raw_ape_items(path)}


def dump_vorbis(tags, pictures):
    fields = []
    for key, value in tags:
        entry = {"key": key, "value": value}
        if key.upper() == "METADATA_BLOCK_PICTURE":
            try:
                entry["picture"] = picture_json(mutagen.flac.Picture(base64.b64decode(value)))
            except Exception as error:  # noqa: BLE001 - reported to the test
                entry["pictureError"] = str(error)
        fields.append(entry)
    return {"fields": fields, "pictureBlocks": [picture_json(p) for p in pictures]}


def dump_flac(path):
    audio = mutagen.flac.FLAC(path)
    return dump_vorbis(audio.tags or [], audio.pictures)


def dump_ogg(path):
    audio = mutagen.oggvorbis.OggVorbis(path)
    return dump_vorbis(audio.tags or [], [])


def dump_opus(path):
    audio = mutagen.oggopus.OggOpus(path)
    result = dump_vorbis(audio.tags or [], [])
    result["info"] = {"channels": audio.info.channels, "length": audio.info.length}
    return result


def dump_speex(path):
    audio = mutagen.oggspeex.OggSpeex(path)
    result = dump_vorbis(audio.tags or [], [])
    result["info"] = {"channels": audio.info.channels, "sampleRate": audio.info.sample_rate,
                      "length": audio.info.length}
    return result


def mp4_value(value):
    if isinstance(value, bool):
        return value
    if isinstance(value, list):
        return [mp4_value(v) for v in value]
    if isinstance(value, tuple):
        return list(value)
    if isinstance(value, mutagen.mp4.MP4Cover):
        return {"format": int(value.imageformat), "data": b64(value)}
    if isinstance(value, mutagen.mp4.MP4FreeForm):
        if value.dataformat == mutagen.mp4.AtomDataType.UTF8:
            return bytes(value).decode("utf-8")
        return {"dataformat": int(value.dataformat), "data": b64(value)}
    if isinstance(value, bytes):
        return b64(value)
    return value


def raw_cover_formats(path):
    """The type codes of the covr data atoms as stored (mutagen reports codes
    other than JPEG and PNG as JPEG)."""
    from mutagen.mp4._atom import Atoms
    with open(path, "rb") as f:
        try:
            covr = Atoms(f).path(b"moov", b"udta", b"meta", b"ilst", b"covr")[-1]
        except KeyError:
            return []
        ok, data = covr.read(f)
    formats = []
    position = 0
    while ok and position + 16 <= len(data):
        length, name, flags = struct.unpack(">I4sI", data[position:position + 12])
        if name == b"data":
            formats.append(flags & 0xFFFFFF)
        position += max(length, 8)
    return formats


def top_level_atoms(path):
    from mutagen.mp4._atom import Atoms
    with open(path, "rb") as f:
        return [atom.name.decode("latin-1") for atom in Atoms(f).atoms]


def dump_mp4(path):
    tags = mutagen.mp4.MP4(path).tags or {}
    return {"atoms": {key: mp4_value(value) for key, value in tags.items()},
            "coverFormats": raw_cover_formats(path), "atomOrder": top_level_atoms(path)}


PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")


def seed_id3v2(path):
    tags = mutagen.id3.ID3()
    tags.add(mutagen.id3.TIT2(encoding=3, text="Old Title"))
    tags.add(mutagen.id3.TPE1(encoding=3, text="Old Artist"))
    tags.add(mutagen.id3.TRCK(encoding=0, text="9/9"))
    tags.add(mutagen.id3.TCMP(encoding=0, text="1"))
    tags.add(mutagen.id3.TENC(encoding=3, text="Old Encoder"))
    tags.add(mutagen.id3.COMM(encoding=3, lang="deu", desc="notes", text="described"))
    tags.add(mutagen.id3.TXXX(encoding=3, desc="custom", text="user text"))
    tags.add(mutagen.id3.PRIV(owner="org.example", data=b"private"))
    tags.add(mutagen.id3.WXXX(encoding=0, desc="", url="http://example.org/"))
    tags.add(mutagen.id3.APIC(encoding=0, mime="image/png", type=3, desc="front", data=PNG))
    tags.add(mutagen.id3.APIC(encoding=0, mime="image/png", type=4, desc="back", data=PNG))
    tags.save(path, v2_version=4)


def seed_ape(path):
    tags = mutagen.apev2.APEv2()
    for key, value in [("Title", "Old Title"), ("Track", "9"), ("TRACKNUMBER", "9"),
                       ("TRACKNUM", "9"), ("TOTALTRACKS", "9"), ("DISCNUM", "9"),
                       ("TOTALDISCS", "9"), ("UNSYNCEDLYRICS", "old lyrics"),
                       ("ENCODER", "old"), ("ENCODED BY", "old"), ("COMPILATION", "1"),
                       ("Custom", "kept")]:
        tags[key] = value
    for key in ["Cover Art (front)", "APIC", "Cover Art (back)"]:
        tags[key] = mutagen.apev2.APEValue(b"old.png\0" + PNG, mutagen.apev2.BINARY)
    tags.save(path)


VORBIS_SEED = [("YEAR", "1980"), ("DATE", "1980"), ("COMMENT", "old comment"), ("TRACKNUM", "9"),
               ("TOTALTRACKS", "9"), ("DISCNUM", "9"), ("TOTALDISCS", "9"),
               ("UNSYNCEDLYRICS", "old lyrics"), ("ENCODED BY", "old"), ("ENCODER", "old"),
               ("COMPILATION", "1"), ("COVERART", base64.b64encode(PNG).decode()),
               ("APIC", "old"), ("CUSTOM", "kept")]


def seed_vorbis(audio):
    picture = mutagen.flac.Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.data = PNG
    for key, value in VORBIS_SEED:
        audio.tags.append((key, value))
    audio.tags.append(("METADATA_BLOCK_PICTURE", base64.b64encode(picture.write()).decode()))
    audio.save()


def seed_flac(path):
    audio = mutagen.flac.FLAC(path)
    if audio.tags is None:
        audio.add_tags()
    seed_vorbis(audio)


def seed_ogg(path):
    seed_vorbis(mutagen.oggvorbis.OggVorbis(path))


def seed_mp4(path):
    audio = mutagen.mp4.MP4(path)
    if audio.tags is None:
        audio.add_tags()
    audio.tags["\xa9art"] = ["old lower-case artist"]
    audio.tags["\xa9ART"] = ["Old Artist"]
    audio.tags["----:com.apple.iTunes:KEY"] = [mutagen.mp4.MP4FreeForm(b"C Major")]
    audio.tags["----:com.apple.iTunes:custom"] = [mutagen.mp4.MP4FreeForm(b"kept")]
    audio.tags["cpil"] = True
    audio.tags["disk"] = [(9, 9)]
    audio.tags["trkn"] = [(9, 9)]
    audio.tags["covr"] = [mutagen.mp4.MP4Cover(PNG, mutagen.mp4.MP4Cover.FORMAT_PNG)]
    audio.save()


DUMP = {"id3v2": dump_id3v2, "id3v1": dump_id3v1, "ape": dump_ape, "flac": dump_flac,
        "ogg": dump_ogg, "opus": dump_opus, "speex": dump_speex, "mp4": dump_mp4}
SEED = {"id3v2": seed_id3v2, "ape": seed_ape, "flac": seed_flac, "ogg": seed_ogg, "mp4": seed_mp4}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("dump", "seed"):
        sys.exit(__doc__)
    command, kind, path = sys.argv[1:]
    if command == "dump":
        json.dump(DUMP[kind](path), sys.stdout, ensure_ascii=False)
    else:
        SEED[kind](path)


if __name__ == "__main__":
    main()
