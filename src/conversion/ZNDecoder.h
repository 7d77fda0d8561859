// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"
#include "audio/RingBuffer.h"
#include "platform/SettingsSnapshot.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

enum OggStreamType : int {
    kOggStreamTypeInvalid = 0,
    kOggStreamTypeUnknown = 1,
    kOggStreamTypeVorbis = 2,
    kOggStreamTypeFLAC = 3,
    kOggStreamTypeSpeex = 4,
    kOggStreamTypeOpus = 5,
};

// The decoder contract. A concrete decoder opens its file in `open`, publishes
// its output format (packed little-endian signed PCM, see `setDecodeFormat`)
// and layout, and fills the ring buffer in `fillPCMBuffer`; the base class
// turns that into frame-wise reading. Decoders are made by `decoderWithFilename`
// or `ZNDecoder::create<T>`, which return nullptr when opening failed (the
// reason is then in the error log).
class ZNDecoder {
public:
    virtual ~ZNDecoder() = default;
    ZNDecoder(const ZNDecoder &) = delete;
    ZNDecoder &operator=(const ZNDecoder &) = delete;

    // The class name, for messages and the command line's probe.
    virtual const char *decoderName() const = 0;

    const QString &inFilePath() const { return _inFilePath; }
    RingBuffer &pcmBuffer() { return _pcmBuffer; }
    AudioStreamBasicDescription decodeFormat() const { return _decodeFormat; }
    const AudioChannelLayout *channelLayout() const { return _channelLayout.get(); }

    // Copies up to frameCount frames into the first buffer of the list; 0 frames
    // with isEndOfFile set is the end of the file. At that end, a file that
    // delivered fewer frames than it declares, or none at all when it
    // declares no length, throws an IllegalInput exception naming the file
    // and both counts: a damaged file never reads as a shorter one.
    uint32_t readAudio(AudioBufferList *bufferList, uint32_t frameCount);

    // How `readToEnd` ended.
    enum class ReadEnd { Complete, Stalled, Stopped };
    // Reads the file to its end in chunks of at most `chunkFrames` frames
    // with `readAudio`, handing each chunk with frames to `take`, which
    // returns false to stop the read (Stopped). A decoder that delivers
    // nothing `maximumEmptyReads` times in a row without reaching its end has
    // Stalled. Throws what `readAudio` throws.
    // The chunk is scratch space the taker may change.
    using ChunkTaker = std::function<bool(std::span<uint8_t> bytes, uint32_t frames)>;
    ReadEnd readToEnd(uint32_t chunkFrames, int maximumEmptyReads, const ChunkTaker &take);
    // Sees every byte `readAudio` delivers, in order, as it is delivered
    // (the loudness meter of a conversion); none by default.
    using PCMTap = std::function<void(std::span<const std::byte> pcm)>;
    void setPCMTap(PCMTap tap) { _pcmTap = std::move(tap); }

    // Frames the file will deliver at decodeFormat's rate; below 1 when unknown.
    virtual int64_t totalFrames() const { return -1; }
    // The frames the file declares it holds, which a complete decode must
    // deliver: totalFrames() unless the decoder's length is only an estimate
    // (then -1) or the container declares more than can be read.
    virtual int64_t declaredFrames() const { return totalFrames(); }
    int64_t currentFrame() const { return _currentFrame; }
    virtual void fillPCMBuffer() {}
    bool isEndOfFile() const { return _isEndOfFile; }

    // A key of the settings a decoder is made with, set false (never by the
    // user's settings: it is not among the defaults) by a reader that
    // compares every decoded sample itself — the verification of a freshly
    // written output — so that the decoder skips the file's own checksum of
    // its audio, a second and slower check.
    static constexpr const char *kChecksEmbeddedChecksumsKey = "decoderChecksEmbeddedChecksums";

    // Chooses, creates and opens the decoder for a file by its extension and,
    // for Ogg files, its first packet. Decoders with settings of their own
    // read them from `settings` (the batch's); the form without takes the
    // user defaults as they are now. May throw (Ogg probing).
    static std::unique_ptr<ZNDecoder> decoderWithFilename(const QString &path, const SettingsSnapshot &settings);
    static std::unique_ptr<ZNDecoder> decoderWithFilename(const QString &path);
    // The decoder chosen as for a file of `extension`, for a file whose own
    // name does not tell (a temporary output, ".a.flac.zelvanto-XXXXXX").
    static std::unique_ptr<ZNDecoder> decoderWithFilename(const QString &path, const SettingsSnapshot &settings,
                                                          const QString &extension);
    // Throws an IOException with the system's reason ("No such file or
    // directory", "Is a directory") when `path` is not a readable file; the
    // front ends check first, so that a user sees that rather than a
    // decoder library's code.
    static void requireReadableFile(const QString &path);
    // Classifies the first packet of an Ogg file. Throws when the file cannot
    // be read or is not an Ogg stream.
    static OggStreamType oggStreamType(const QString &path);

    // Constructs a decoder of class D and opens it; nullptr when opening failed.
    template <typename D>
    static std::unique_ptr<ZNDecoder> create(const QString &path, const SettingsSnapshot &settings)
    {
        std::unique_ptr<D> decoder(new D(path));
        decoder->_settings = settings;
        if (!decoder->open())
            return nullptr;
        return decoder;
    }
    template <typename D> static std::unique_ptr<ZNDecoder> create(const QString &path)
    {
        return create<D>(path, UserDefaults::standardUserDefaults().snapshot());
    }

protected:
    explicit ZNDecoder(QString path);

    // Opens the file and publishes the format; false after logging why not.
    virtual bool open() = 0;

    // Publishes the decoder output format for the given rate, channels and
    // width. Logs "Failed To Determine mBytesPerFrame." and returns false when
    // a frame would have no bytes, and refuses (logged, naming the file) a
    // rate that is not a positive number.
    bool setDecodeFormat(double sampleRate, uint32_t channels, uint32_t bitsPerChannel);
    void setChannelLayout(AudioChannelLayoutPtr layout) { _channelLayout = std::move(layout); }
    void setEndOfFile() { _isEndOfFile = true; }
    // The settings the decoder was made with.
    const SettingsSnapshot &settings() const { return _settings; }

    // Whether the decoder checks the checksums the file carries of its
    // audio, such as FLAC's MD5 (see kChecksEmbeddedChecksumsKey).
    bool checksEmbeddedChecksums() const
    {
        const QVariant value = _settings.objectForKey(kChecksEmbeddedChecksumsKey);
        return !value.isValid() || SettingsSnapshot::toBool(value);
    }

    AudioStreamBasicDescription _decodeFormat{};

private:
    QString _inFilePath;
    SettingsSnapshot _settings;
    AudioChannelLayoutPtr _channelLayout;
    RingBuffer _pcmBuffer;
    PCMTap _pcmTap;
    void checkDeliveredLength();

    int64_t _currentFrame = 0;
    bool _isEndOfFile = false;
    bool _lengthChecked = false;
};
