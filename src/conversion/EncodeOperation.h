// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/AudioTypes.h"
#include "platform/Handle.h"
#include "platform/Locked.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioMetadata;
struct BatchOptions;
class PCMHash;
class EncodeOperationDelegate;
class EncoderSettings;
class ZNChannelMixer;
class ZNDecoder;

// Converts one source file into one output format. The base class owns what
// does not depend on the codec: the life cycle and observable state, the
// output path with the overwrite question, the temporary file and its move
// into place, the metadata-only update, the artwork side file, progress, and
// the common encode skeleton with its conversion stage. A subclass supplies
// the codec: `encode` (configure, run the chunk loop, finish), `releaseCodec`,
// `writeTags` and its names for messages.
//
// Observation: the signals are emitted on the thread that changed the value
// (the operation's own thread, or the main thread for completion); observers
// connect with Qt::DirectConnection and forward to the main thread.
class EncodeOperation : public QObject, public std::enable_shared_from_this<EncodeOperation> {
    Q_OBJECT
public:
    EncodeOperation(const QString &filePath, const QString &topLevelPath);
    ~EncodeOperation() override;

    // Runs `main` on a thread of its own, or finishes at once when cancelled.
    void start();
    void cancel() { _cancelled = true; }
    // Executing NO, finished YES, with both notifications.
    void completeOperation();

    bool isExecuting() const { return _executing; }
    bool isFinished() const { return _finished; }
    bool isCancelled() const { return _cancelled; }
    bool isConcurrent() const { return true; }
    bool success() const { return _success; }
    void setSuccess(bool success) { _success = success; }
    bool skipped() const { return _skipped; }
    void setSkipped(bool skipped) { _skipped = skipped; }
    bool waitingUserInput() const { return _waitingUserInput; }
    void setWaitingUserInput(bool waiting);
    bool outputFileExistedBeforeEncode() const { return _outputFileExistedBeforeEncode; }
    // Whether the finished output replaces the file at its path (the
    // overwrite answer "replace"): the old one goes to the trash only then.
    bool replacesExistingOutput() const { return _replacesExistingOutput; }
    void setReplacesExistingOutput(bool replaces) { _replacesExistingOutput = replaces; }

    EncodeOperationDelegate *delegate() const { return _delegate; }
    void setDelegate(EncodeOperationDelegate *delegate) { _delegate = delegate; }
    QString inFilePath() const { return _inFilePath; }
    QString topLevelPath() const { return _topLevelPath; }
    QString outFilePath() const { return _outFilePath.get(); }
    void setOutFilePath(const QString &path) { _outFilePath.set(path); }
    QString tempFilePath() const { return _tempFilePath.get(); }
    void setTempFilePath(const QString &path) { _tempFilePath.set(path); }
    // The output format, a copy taken when the batch started.
    std::shared_ptr<const EncoderSettings> settings() const { return _settings; }
    void setSettings(std::shared_ptr<const EncoderSettings> settings) { _settings = std::move(settings); }
    // The batch's options; an operation started without them takes the user
    // defaults as they are when it starts.
    std::shared_ptr<const BatchOptions> batchOptions() const { return _options; }
    void setBatchOptions(std::shared_ptr<const BatchOptions> options) { _options = std::move(options); }
    // The source's record, read on the tagging thread on first use.
    std::shared_ptr<AudioMetadata> metadata();
    void setMetadata(std::shared_ptr<AudioMetadata> metadata);

    int64_t currentFrame() const { return _currentFrame; }
    void setCurrentFrame(int64_t frame);
    int64_t totalFrames() const { return _totalFrames; }
    void setTotalFrames(int64_t frames);
    QString currentStatus() const { return _currentStatus.get(); }
    void setCurrentStatus(const QString &status);

    // Chooses `outFilePath`; NO when the operation must stop now (completed:
    // the output would be its own source; or parked waiting for the
    // overwrite answer).
    bool determineOutputPath();
    void updateMetadataOnly();
    void deletePartiallyEncodedFileIfCancelled();
    void moveEncodedFileToOutputLocation();
    void saveAlbumArtworkToFile();

    // Writes the record into the file at `tempFilePath` (tagging thread);
    // nothing when there is no file or no record.
    void writeMetadata();
    // Whether the music library takes the output format.
    virtual bool isMusicLibraryCompatible() const { return false; }
    // Whether the output holds exactly the PCM its encoder received (FLAC,
    // WAVE PCM, ...): the codec's descriptor says; a codec of several
    // codings decides by the format.
    virtual bool writesLosslessly() const;
    // Whether the output is decoded again and compared with what its encoder
    // received before it is put in place: a lossless output in a batch that
    // verifies them.
    bool verifiesOutput() const;
    // Whether that was done and the two matched.
    bool outputVerified() const { return _outputVerified; }

    // Throws the IOException for a failed write or close of the output:
    // `message` with the system's reason for `error` ("Unable to write to the
    // output file: No space left on device").
    [[noreturn]] static void raiseOutputError(const char *message, int error);
    static QString outputErrorText(const char *message, int error);

    // The naming-scheme expansion of `format` for this operation's record,
    // settings and source; `fileNameForm` makes every inserted value safe for
    // a file name.
    QString expandFormat(const QString &format, bool fileNameForm);
    // The comment the tags get: the expanded "commentsFormatString" when
    // "writeFormatStringToComments" is set, else the record's comment.
    std::optional<QString> commentText();
    // The encoded-by text, `format` ("LAME %s via Zelvanto %@") filled with the
    // codec library's version and the application's, when the user wants one.
    std::optional<QString> encodedByText(const char *format, const char *libraryVersion) const;

Q_SIGNALS:
    void isExecutingChanged();
    void isFinishedChanged();
    void waitingUserInputChanged();
    void currentFrameChanged();
    void currentStatusChanged();
    void metadataChanged();

protected:
    // The operation body, on the operation's thread. The default runs the
    // common encode skeleton.
    virtual void main();

    // The name in "X Encode Operation Failed To Encode File: …" ("FLAC").
    virtual QString operationName() const = 0;
    // The name in "X Encode Operation Aborting.  …"; the same by default.
    virtual QString abortingOperationName() const { return operationName(); }
    // The messages when obtaining the decoder raised (path, reason) and when
    // there is none (path).
    virtual QString decoderRaisedFormat() const;
    virtual QString noDecoderFormat() const;
    // The error-log message for an exception while encoding or in the steps
    // after it; by default "X Encode Operation Failed To Encode File: %@.
    // Error: %@" with the source's name and the exception's reason.
    enum class EncodePhase { Encoding, AfterEncoding };
    virtual QString failureMessage(EncodePhase phase, const QString &reason) const;
    // Configures the codec for the decoder's PCM, runs the chunk loop and
    // finishes the codec. Throws on failure.
    virtual void encode(ZNDecoder &decoder) = 0;
    // Releases codec state; runs after `encode` in every case.
    virtual void releaseCodec() {}
    // Writes the record's tags into the file (the tagging thread calls it
    // through `writeMetadata`).
    virtual void writeTags(const QByteArray &fileName, const AudioMetadata &record)
    {
        (void)fileName;
        (void)record;
    }

    // Thrown by `encode` after it has written its own message to the error
    // log: the operation fails without the failure message.
    struct AbortedEncode {};

    // Creates the hidden file the codec writes, beside the output (creating
    // the output's folders), and makes it `tempFilePath`: on the output's file
    // system, so that putting the finished file in place is a rename. Throws
    // an IOException naming the folder and the system's reason.
    QString createTemporaryOutputFile();
    // Opens `path` for writing as a C stream; throws an IOException naming
    // the system's reason when it cannot.
    static FileHandle openOutputStream(const QString &path, const char *mode = "w");

    // The target of the conversion stage.
    struct ConversionTarget {
        AudioStreamBasicDescription sourceFormat{};    // F, the decoder's format
        AudioStreamBasicDescription convertedFormat{}; // G, F at the target rate and width
        uint32_t bitsPerChannel = 0;                   // W
        double sampleRate = 0;                         // Q
        uint32_t channels = 0;                         // C
        uint32_t layoutTag = 0;                        // T
        // The target's labels when T is a list of channel descriptions (the
        // Vorbis orders of 3, 7 and 8 channels); empty otherwise.
        std::vector<uint32_t> layoutLabels;
        bool needsConversion = false;
        // From G in the decoder's layout to C channels in layout T; none when
        // the layouts agree or the source has none (and C is F's count).
        // Shared, so that the codecs holding a target need not know the mixer.
        std::shared_ptr<ZNChannelMixer> mixer;
    };
    // What the codec converts itself, so that the conversion stage leaves it
    // alone: nothing, or, as LAME does, the rate and width (it resamples to
    // the MPEG rates) and a stereo source into mono (its own average of the
    // two sides, which cannot clip).
    enum class CodecConverts { Nothing, RateWidthAndStereoToMono };
    // Target width, rate, channels and layout tag from the settings, the
    // channel mixer, and `totalFrames` at the target rate;
    // `layoutTagForChannels` gives the encoder's tag for a channel count. A
    // source with more channels than the codec takes is folded down to
    // stereo, with a note in the error log. Throws, before the codec is set
    // up, when the channel count must change and the source has no layout to
    // mix from.
    ConversionTarget planConversion(const ZNDecoder &decoder,
                                    const std::function<uint32_t(uint32_t channels)> &layoutTagForChannels,
                                    CodecConverts codecConverts = CodecConverts::Nothing);
    // The mixer from the decoder's layout to the target's: none when they
    // agree or the source has none. Throws when the channel count must change
    // and there is nothing to mix from.
    static std::shared_ptr<ZNChannelMixer> channelMixerFor(const ZNDecoder &decoder, const ConversionTarget &target);
    // The chunk loop of the conversion stage: pulls frames from the decoder
    // into `chunkBuffer`, converts rate and width and mixes channels as the
    // target asks, and feeds the result to `encodeChunk`. Publishes progress
    // and checks for cancellation every 8 chunks.
    void runConversionLoop(ZNDecoder &decoder, const ConversionTarget &target, std::vector<uint8_t> &chunkBuffer,
                           const std::function<void(const AudioBufferList &chunk, uint32_t frames)> &encodeChunk);

    // The read buffer of the MP3 and Vorbis loops for a source width (about
    // 16384 frames of stereo 16-bit); 0 for a width they do not take.
    static size_t readBufferSizeForWidth(uint32_t bits);

    // Runs `work` on the main thread and waits.
    static void onMainThread(const std::function<void()> &work);
    // How messages name a file: its whole path.
    static QString displayName(const QString &path);

private:
    void runCommonSkeleton();
    void park();
    void removeTemporaryFile();
    // The verification's side of the chunk loop: hashes what the codec is
    // about to receive.
    void hashEncoderInput(const AudioBufferList &chunk, uint32_t frames);
    // Decodes the temporary output and compares it with the encoder's input;
    // false, after logging why, when they differ or it cannot be decoded.
    bool verifyOutput();

    EncodeOperationDelegate *_delegate = nullptr;
    const QString _inFilePath;
    const QString _topLevelPath;
    Locked<QString> _outFilePath;
    Locked<QString> _tempFilePath;
    Locked<QString> _currentStatus;
    mutable QMutex _lock; // guards the record
    std::shared_ptr<AudioMetadata> _metadata;
    std::shared_ptr<const EncoderSettings> _settings;
    std::shared_ptr<const BatchOptions> _options;
    std::atomic<int64_t> _currentFrame{0};
    std::atomic<int64_t> _totalFrames{100};
    std::atomic<bool> _success{false};
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _skipped{false};
    std::atomic<bool> _waitingUserInput{false};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _executing{false};
    std::atomic<bool> _outputFileExistedBeforeEncode{false};
    std::atomic<bool> _replacesExistingOutput{false};
    // The hash of the encoder's input while the output is to be verified.
    std::unique_ptr<PCMHash> _encodedHash;
    uint32_t _encodedBitsPerChannel = 0;
    // Tests only: the frame whose first sample is changed after hashing.
    int64_t _corruptedFrame = -1;
    std::atomic<bool> _outputVerified{false};
};
