#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Library-style tags for the tag-carrying tests, written and read with
mutagen, independently of taglib.

    tag_fixture.py seed FILE     tags FILE as a tagger would: two artists,
                                 MusicBrainz IDs, ReplayGain, label, ISRC, a
                                 custom field, a front cover and more
    tag_fixture.py raw FILE      every frame, item, atom or comment of the
                                 file's tag as sorted JSON (pictures by MD5)
    tag_fixture.py fields FILE   the tag read back into one vocabulary
                                 (MusicBrainz Picard's field names) as JSON

The kind of tag follows the file: ID3v2 for .mp3, APEv2 for .wv, .mpc, .ape
and .tta (as FFmpeg tags True Audio), MP4 atoms for .m4a, Vorbis comments for
the rest.
"""
import base64
import hashlib
import json
import os
import sys

import mutagen
import mutagen.apev2
import mutagen.flac
import mutagen.id3
import mutagen.mp4

PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")

# The seeded values, by Picard's names; lists are several values.
SEED = {
    "title": ["Seeded Title"],
    "artist": ["Beyonc\u00e9 \u00c0lvarez", "Second Artist"],
    "album": ["Seeded Album"],
    "albumartist": ["Album Artist One"],
    "date": ["2001-05-04"],
    "tracknumber": ["3"],
    "totaltracks": ["12"],
    "discnumber": ["1"],
    "totaldiscs": ["2"],
    "genre": ["Rock", "Jazz"],
    "composer": ["Composer A", "Composer B"],
    "label": ["Seeded Label"],
    "isrc": ["USXXX0100001"],
    "musicbrainz_recordingid": ["11111111-1111-1111-1111-111111111111"],
    "musicbrainz_trackid": ["22222222-2222-2222-2222-222222222222"],
    "musicbrainz_albumid": ["33333333-3333-3333-3333-333333333333"],
    "musicbrainz_artistid": ["44444444-4444-4444-4444-444444444444", "55555555-5555-5555-5555-555555555555"],
    "musicbrainz_albumartistid": ["66666666-6666-6666-6666-666666666666"],
    "musicbrainz_releasegroupid": ["77777777-7777-7777-7777-777777777777"],
    "replaygain_track_gain": ["-6.50 dB"],
    "replaygain_track_peak": ["0.988525"],
    "replaygain_album_gain": ["-7.10 dB"],
    "replaygain_album_peak": ["0.999969"],
    "artistsort": ["Alvarez, Beyonce"],
    "custom_field": ["kept as it is"],
}

VORBIS = {
    "title": "TITLE", "artist": "ARTIST", "album": "ALBUM", "albumartist": "ALBUMARTIST", "date": "DATE",
    "tracknumber": "TRACKNUMBER", "totaltracks": "TRACKTOTAL", "discnumber": "DISCNUMBER", "totaldiscs": "DISCTOTAL",
    "genre": "GENRE", "composer": "COMPOSER", "label": "LABEL", "isrc": "ISRC",
    "musicbrainz_recordingid": "MUSICBRAINZ_TRACKID", "musicbrainz_trackid": "MUSICBRAINZ_RELEASETRACKID",
    "musicbrainz_albumid": "MUSICBRAINZ_ALBUMID", "musicbrainz_artistid": "MUSICBRAINZ_ARTISTID",
    "musicbrainz_albumartistid": "MUSICBRAINZ_ALBUMARTISTID", "musicbrainz_releasegroupid": "MUSICBRAINZ_RELEASEGROUPID",
    "replaygain_track_gain": "REPLAYGAIN_TRACK_GAIN", "replaygain_track_peak": "REPLAYGAIN_TRACK_PEAK",
    "replaygain_album_gain": "REPLAYGAIN_ALBUM_GAIN", "replaygain_album_peak": "REPLAYGAIN_ALBUM_PEAK",
    "artistsort": "ARTISTSORT", "custom_field": "CUSTOM_FIELD",
}

# Text frames and user text frames (TXXX:description) of ID3v2.
ID3 = {
    "title": "TIT2", "artist": "TPE1", "album": "TALB", "albumartist": "TPE2", "date": "TDRC", "genre": "TCON",
    "composer": "TCOM", "label": "TPUB", "isrc": "TSRC", "artistsort": "TSOP",
    "musicbrainz_trackid": "TXXX:MusicBrainz Release Track Id", "musicbrainz_albumid": "TXXX:MusicBrainz Album Id",
    "musicbrainz_artistid": "TXXX:MusicBrainz Artist Id",
    "musicbrainz_albumartistid": "TXXX:MusicBrainz Album Artist Id",
    "musicbrainz_releasegroupid": "TXXX:MusicBrainz Release Group Id",
    "replaygain_track_gain": "TXXX:REPLAYGAIN_TRACK_GAIN", "replaygain_track_peak": "TXXX:REPLAYGAIN_TRACK_PEAK",
    "replaygain_album_gain": "TXXX:REPLAYGAIN_ALBUM_GAIN", "replaygain_album_peak": "TXXX:REPLAYGAIN_ALBUM_PEAK",
    "custom_field": "TXXX:CUSTOM_FIELD",
}

# APEv2 as Picard writes it: "Album Artist", "Year", "Track n/t", "Disc n/t".
APE = {
    "title": "Title", "artist": "Artist", "album": "Album", "albumartist": "Album Artist", "date": "Year",
    "genre": "Genre", "composer": "Composer", "label": "Label", "isrc": "ISRC",
    "musicbrainz_recordingid": "MUSICBRAINZ_TRACKID", "musicbrainz_trackid": "MUSICBRAINZ_RELEASETRACKID",
    "musicbrainz_albumid": "MUSICBRAINZ_ALBUMID", "musicbrainz_artistid": "MUSICBRAINZ_ARTISTID",
    "musicbrainz_albumartistid": "MUSICBRAINZ_ALBUMARTISTID", "musicbrainz_releasegroupid": "MUSICBRAINZ_RELEASEGROUPID",
    "replaygain_track_gain": "REPLAYGAIN_TRACK_GAIN", "replaygain_track_peak": "REPLAYGAIN_TRACK_PEAK",
    "replaygain_album_gain": "REPLAYGAIN_ALBUM_GAIN", "replaygain_album_peak": "REPLAYGAIN_ALBUM_PEAK",
    "artistsort": "ARTISTSORT", "custom_field": "CUSTOM_FIELD",
}

FREEFORM = "----:com.apple.iTunes:"
MP4 = {
    "title": "\xa9nam", "artist": "\xa9ART", "album": "\xa9alb", "albumartist": "aART", "date": "\xa9day",
    "genre": "\xa9gen", "composer": "\xa9wrt", "label": FREEFORM + "LABEL", "isrc": FREEFORM + "ISRC",
    "artistsort": "soar",
    "musicbrainz_recordingid": FREEFORM + "MusicBrainz Track Id",
    "musicbrainz_trackid": FREEFORM + "MusicBrainz Release Track Id",
    "musicbrainz_albumid": FREEFORM + "MusicBrainz Album Id", "musicbrainz_artistid": FREEFORM + "MusicBrainz Artist Id",
    "musicbrainz_albumartistid": FREEFORM + "MusicBrainz Album Artist Id",
    "musicbrainz_releasegroupid": FREEFORM + "MusicBrainz Release Group Id",
    "replaygain_track_gain": FREEFORM + "replaygain_track_gain",
    "replaygain_track_peak": FREEFORM + "replaygain_track_peak",
    "replaygain_album_gain": FREEFORM + "replaygain_album_gain",
    "replaygain_album_peak": FREEFORM + "replaygain_album_peak",
    "custom_field": FREEFORM + "CUSTOM_FIELD",
}

UFID_OWNER = "http://musicbrainz.org"


def kind(path):
    extension = os.path.splitext(path)[1].lower()
    if extension == ".mp3":
        return "id3"
    if extension in (".wv", ".mpc", ".ape", ".tta"):
        return "ape"
    if extension in (".m4a", ".mp4"):
        return "mp4"
    return "vorbis"


def md5(data):
    return hashlib.md5(bytes(data)).hexdigest()


# --- seeding ---------------------------------------------------------------

def seed_id3(path):
    tags = mutagen.id3.ID3()
    for field, frame in ID3.items():
        values = SEED[field]
        if frame.startswith("TXXX:"):
            tags.add(mutagen.id3.TXXX(encoding=3, desc=frame[5:], text=values))
        else:
            tags.add(getattr(mutagen.id3, frame)(encoding=3, text=values))
    tags.add(mutagen.id3.TRCK(encoding=0, text="3/12"))
    tags.add(mutagen.id3.TPOS(encoding=0, text="1/2"))
    tags.add(mutagen.id3.UFID(owner=UFID_OWNER, data=SEED["musicbrainz_recordingid"][0].encode()))
    tags.add(mutagen.id3.PRIV(owner="org.example.tagger", data=b"\x00\x01private"))
    tags.add(mutagen.id3.COMM(encoding=3, lang="eng", desc="", text="seeded comment"))
    tags.add(mutagen.id3.APIC(encoding=3, mime="image/png", type=3, desc="front", data=PNG))
    tags.save(path, v2_version=4)


def seed_vorbis(path):
    audio = mutagen.File(path)
    if audio.tags is None:
        audio.add_tags()
    for field, key in VORBIS.items():
        for value in SEED[field]:
            audio.tags.append((key, value))
    audio.tags.append(("COMMENT", "seeded comment"))
    picture = mutagen.flac.Picture()
    picture.type = 3
    picture.mime = "image/png"
    picture.desc = "front"
    picture.data = PNG
    if isinstance(audio, mutagen.flac.FLAC):
        audio.add_picture(picture)
    else:
        audio.tags.append(("METADATA_BLOCK_PICTURE", base64.b64encode(picture.write()).decode("ascii")))
    audio.save()


def seed_ape(path):
    tags = mutagen.apev2.APEv2()
    for field, key in APE.items():
        tags[key] = "\0".join(SEED[field])
    tags["Track"] = "3/12"
    tags["Disc"] = "1/2"
    tags["Comment"] = "seeded comment"
    tags["Cover Art (Front)"] = mutagen.apev2.APEValue(b"cover.png\0" + PNG, mutagen.apev2.BINARY)
    tags.save(path)


def seed_mp4(path):
    audio = mutagen.mp4.MP4(path)
    if audio.tags is None:
        audio.add_tags()
    for field, atom in MP4.items():
        values = SEED[field]
        if atom.startswith("----:"):
            audio.tags[atom] = [mutagen.mp4.MP4FreeForm(v.encode("utf-8")) for v in values]
        else:
            audio.tags[atom] = values
    audio.tags["trkn"] = [(3, 12)]
    audio.tags["disk"] = [(1, 2)]
    audio.tags["\xa9cmt"] = ["seeded comment"]
    audio.tags["covr"] = [mutagen.mp4.MP4Cover(PNG, mutagen.mp4.MP4Cover.FORMAT_PNG)]
    audio.save()


# --- raw listings ----------------------------------------------------------

def raw_id3(path):
    # As stored: ID3v2.3 frames are not turned into their ID3v2.4 forms.
    tags = mutagen.id3.ID3(path, translate=False)
    entries = []
    for frame in tags.values():
        if isinstance(frame, mutagen.id3.APIC):
            entries.append([frame.HashKey, frame.mime, int(frame.type), frame.desc, md5(frame.data)])
        elif isinstance(frame, (mutagen.id3.UFID, mutagen.id3.PRIV)):
            entries.append([frame.HashKey, base64.b64encode(frame.data).decode("ascii")])
        elif hasattr(frame, "text"):
            entries.append([frame.HashKey] + [str(t) for t in frame.text])
        else:
            entries.append([frame.HashKey, repr(frame)])
    return {"version": list(tags.version), "entries": sorted(entries)}


def raw_vorbis(path):
    audio = mutagen.File(path)
    entries = []
    for key, value in audio.tags or []:
        if key.upper() == "METADATA_BLOCK_PICTURE":
            picture = mutagen.flac.Picture(base64.b64decode(value))
            value = ["picture", picture.type, picture.mime, picture.desc, md5(picture.data)]
        entries.append([key.upper(), value])
    pictures = [[p.type, p.mime, p.desc, md5(p.data)] for p in getattr(audio, "pictures", [])]
    return {"entries": sorted(entries, key=json.dumps), "pictures": sorted(pictures)}


def raw_ape(path):
    tags = mutagen.apev2.APEv2(path)
    entries = []
    for key, value in tags.items():
        if value.kind == mutagen.apev2.TEXT:
            entries.append([key.upper(), "text"] + list(value))
        else:
            entries.append([key.upper(), "binary", md5(value.value)])
    return {"entries": sorted(entries)}


def raw_mp4(path):
    tags = mutagen.mp4.MP4(path).tags or {}
    entries = []
    for key, values in tags.items():
        row = [key]
        for value in values if isinstance(values, list) else [values]:
            if isinstance(value, mutagen.mp4.MP4Cover):
                row.append(["cover", int(value.imageformat), md5(value)])
            elif isinstance(value, (bytes, mutagen.mp4.MP4FreeForm)):
                row.append(bytes(value).decode("utf-8", "replace"))
            elif isinstance(value, tuple):
                row.append(list(value))
            else:
                row.append(value)
        entries.append(row)
    # Encoder facts (gapless and tool atoms) belong to the encoding, not the tag.
    return {"entries": sorted(entries, key=json.dumps)}


# --- one vocabulary --------------------------------------------------------

def split_pair(text):
    number, _, total = str(text).partition("/")
    return number.strip(), total.strip()


def fields_id3(path):
    try:
        tags = mutagen.id3.ID3(path)
    except mutagen.id3.ID3NoHeaderError:
        return {}
    out = {}
    user_texts = {f.desc.lower(): f for f in tags.getall("TXXX")}
    for field, frame in ID3.items():
        if frame.startswith("TXXX:"):
            found = user_texts.get(frame[5:].lower())
            if found:
                out[field] = [str(t) for t in found.text]
        elif frame in tags:
            out[field] = [str(t) for t in tags[frame].text]
    for frame, number, total in (("TRCK", "tracknumber", "totaltracks"), ("TPOS", "discnumber", "totaldiscs")):
        if frame in tags:
            n, t = split_pair(tags[frame].text[0])
            if n:
                out[number] = [n]
            if t:
                out[total] = [t]
    for ufid in tags.getall("UFID"):
        if ufid.owner == UFID_OWNER:
            out["musicbrainz_recordingid"] = [ufid.data.decode()]
    if "TCMP" in tags:
        out["compilation"] = [str(tags["TCMP"].text[0])]
    lyrics = tags.getall("USLT")
    if lyrics:
        out["lyrics"] = [lyrics[0].text]
    pictures = tags.getall("APIC")
    if pictures:
        out["cover"] = [md5(pictures[0].data)]
    return out


def fields_vorbis(path):
    audio = mutagen.File(path)
    tags = audio.tags or {}
    out = {}
    for field, key in dict(VORBIS, compilation="COMPILATION", lyrics="LYRICS").items():
        if key in tags:
            out[field] = list(tags[key])
    pictures = list(getattr(audio, "pictures", []))
    for value in tags.get("METADATA_BLOCK_PICTURE", []):
        pictures.append(mutagen.flac.Picture(base64.b64decode(value)))
    if pictures:
        out["cover"] = [md5(pictures[0].data)]
    return out


def fields_ape(path):
    try:
        tags = mutagen.apev2.APEv2(path)
    except mutagen.apev2.APENoHeaderError:
        return {}
    out = {}
    names = dict(APE, albumartist="ALBUMARTIST")
    for field, key in APE.items():
        for candidate in (key, names[field]):
            if candidate in tags:
                out[field] = list(tags[candidate])
                break
    for keys, number, total in ((("Track",), "tracknumber", "totaltracks"),
                                (("Disc", "DISCNUMBER"), "discnumber", "totaldiscs")):
        for key in keys:
            if key in tags:
                n, t = split_pair(str(tags[key]))
                out[number] = [n]
                if t:
                    out[total] = [t]
                break
    for key, total in (("TRACKTOTAL", "totaltracks"), ("DISCTOTAL", "totaldiscs")):
        if key in tags:
            out[total] = [str(tags[key])]
    for key, field in (("COMPILATION", "compilation"), ("LYRICS", "lyrics")):
        if key in tags:
            out[field] = list(tags[key])
    for key in ("Cover Art (Front)", "Cover Art (Back)"):
        if key in tags:
            out["cover"] = [md5(tags[key].value.split(b"\0", 1)[1])]
            break
    return out


def fields_mp4(path):
    tags = mutagen.mp4.MP4(path).tags or {}
    lowered = {k.lower(): v for k, v in tags.items()}
    out = {}
    for field, atom in MP4.items():
        values = lowered.get(atom.lower()) if atom.startswith("----:") else tags.get(atom)
        if values:
            out[field] = [bytes(v).decode("utf-8") if isinstance(v, bytes) else str(v) for v in values]
    for atom, number, total in (("trkn", "tracknumber", "totaltracks"), ("disk", "discnumber", "totaldiscs")):
        if atom in tags:
            n, t = tags[atom][0]
            if n:
                out[number] = [str(n)]
            if t:
                out[total] = [str(t)]
    if tags.get("cpil"):
        out["compilation"] = ["1"]
    if "\xa9lyr" in tags:
        out["lyrics"] = list(tags["\xa9lyr"])
    if "covr" in tags:
        out["cover"] = [md5(tags["covr"][0])]
    return out


SEEDERS = {"id3": seed_id3, "vorbis": seed_vorbis, "ape": seed_ape, "mp4": seed_mp4}
RAW = {"id3": raw_id3, "vorbis": raw_vorbis, "ape": raw_ape, "mp4": raw_mp4}
FIELDS = {"id3": fields_id3, "vorbis": fields_vorbis, "ape": fields_ape, "mp4": fields_mp4}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("seed", "raw", "fields"):
        sys.exit(__doc__)
    command, path = sys.argv[1:]
    if command == "seed":
        SEEDERS[kind(path)](path)
    elif command == "raw":
        json.dump(RAW[kind(path)](path), sys.stdout, ensure_ascii=False, sort_keys=True)
    else:
        json.dump(FIELDS[kind(path)](path), sys.stdout, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    main()
