// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/flac/OggFLACEncodeOperation.h"

#include "metadata/AudioMetadata.h"
#include "metadata/XiphCommentWriter.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ZNException.h"

#include <QFile>

#include <taglib/oggflacfile.h>

#include <ctime>

// Supplies the steps where Ogg output departs from native FLAC, while the inherited encode()
// drives the conversion. It calls setUpMetadataBlocks() first and initialiseEncoder() second,
// because libFLAC accepts metadata and a serial number only before initialisation. Tags are
// written into the file separately, through TagLib.
void OggFLACEncodeOperation::setUpMetadataBlocks(double)
{
    _padding.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (!_padding)
        throw ZNException::internalInconsistency(
            localizedString("FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING) Failed.", "Exceptions"));
    _padding->length = 8192;
    FLAC__StreamMetadata *blocks[] = {_padding.get()};
    if (!FLAC__stream_encoder_set_metadata(flac.get(), blocks, 1))
        raiseWithState("FLAC__stream_encoder_set_metadata failed: %s");
}

void OggFLACEncodeOperation::initialiseEncoder(const QString &path)
{
    if (!FLAC__stream_encoder_set_ogg_serial_number(flac.get(), long(std::time(nullptr))))
        raiseWithState("FLAC__stream_encoder_set_ogg_serial_number failed: %s");
    // Opening the stream comes last, as it ends the phase in which settings are accepted.
    if (FLAC__stream_encoder_init_ogg_file(flac.get(), QFile::encodeName(path).constData(), nullptr, nullptr) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        raiseWithState("FLAC__stream_encoder_init_ogg_file failed: %s");
}

void OggFLACEncodeOperation::writeTags(const QByteArray &fileName, const AudioMetadata &record)
{
    TagLib::Ogg::FLAC::File file(fileName.constData(), false);
    if (!file.isValid())
        return;
    // The final true puts the cover into the comment itself, so no picture block is added.
    XiphCommentWriter::fillOutXiphComment(record, file.tag(), encodedByText(), commentText(), true);
    file.save();
}
