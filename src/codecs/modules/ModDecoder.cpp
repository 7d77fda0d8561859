// SPDX-License-Identifier: GPL-3.0-or-later
#include "codecs/modules/ModDecoder.h"

#include "platform/ErrorLog.h"
#include "platform/Format.h"
#include "platform/Localization.h"

#include <QFile>

#include <bit>
#include <cerrno>
#include <climits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Statically initialised, so it exists before any decoder on any thread.
std::mutex gModuleLock;

// Closes a descriptor on every path out of the file read.
struct OpenFile {
    // Stays negative until an open succeeds, so the destructor closes nothing after a failed one.
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::mutex &ModDecoder::moduleLock()
{
    return gModuleLock;
}

// Takes the lock itself, and the mutex is not recursive: a loaded module must never be released by
// code that already holds moduleLock().
void ModDecoder::ModuleUnloader::operator()(ModPlugFile *module) const
{
    std::lock_guard lock(moduleLock());
    ModPlug_Unload(module);
}

ModDecoder::ModDecoder(QString path) : ZNDecoder(std::move(path)) {}

ModDecoder::~ModDecoder() = default;

// Loads the whole file into _fileData. Returns null on success, otherwise a message whose
// placeholder open() fills with the path.
const char *ModDecoder::readFile()
{
    OpenFile file;
    // Non-blocking, so that a FIFO given as a module cannot stall the open.
    file.fd = ::open(QFile::encodeName(inFilePath()).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        return "ModDecoder Unable To Open File: %@";
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        return "ModDecoder Unable To Stat File: %@";
    // Only a regular file has a size that fstat() can be relied on to report, and the buffer is
    // sized from it.
    if (!S_ISREG(status.st_mode))
        return "ModDecoder Unable To Read File: %@";
    if (status.st_size > kMaximumFileSize)
        return "ModDecoder File Too Large To Load!  File: %@";

    try {
        _fileData.resize(size_t(status.st_size));
    } catch (const std::bad_alloc &) {
        return "ModDecoder Out Of Memory!  File: %@";
    }
    // One read may return less than asked, so the loop goes on until the buffer is full.
    // Interrupted reads are retried; a file that ends early counts as an error. An empty file
    // skips the loop and fails later in open(), where no module gets loaded.
    size_t done = 0;
    while (done < _fileData.size()) {
        const ssize_t n = ::read(file.fd, _fileData.data() + done, _fileData.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return "ModDecoder Unable To Read File: %@";
        done += size_t(n);
    }
    return nullptr;
}

bool ModDecoder::open()
{
    auto fail = [this](const char *message) {
        ErrorLog::logMessage(formatString(localizedString(message), {inFilePath()}));
        return false;
    };
    if (const char *message = readFile())
        return fail(message);

    {
        std::lock_guard lock(moduleLock());
        // Channels, width, rate and loop count take effect when a module is
        // loaded, so they are set for every load.
        ModPlug_Settings settings{};
        // Starts from the current settings so that fields not assigned below keep their values.
        ModPlug_GetSettings(&settings);
        settings.mFlags = MODPLUG_ENABLE_OVERSAMPLING;
        settings.mChannels = int(kChannels);
        settings.mBits = int(kBitsPerChannel);
        settings.mFrequency = int(kSampleRate);
        settings.mResamplingMode = MODPLUG_RESAMPLE_FIR;
        settings.mLoopCount = 0;
        ModPlug_SetSettings(&settings);

        static_assert(kMaximumFileSize <= INT_MAX, "ModPlug_Load takes an int size");
        if (!_fileData.empty())
            _module.reset(ModPlug_Load(_fileData.data(), int(_fileData.size())));
        // The length comes in milliseconds: 2500 gives 2.5 times kSampleRate frames, with any
        // fraction cut off.
        if (_module)
            _totalSamples = int64_t(static_cast<long double>(ModPlug_GetLength(_module.get())) / 1000 * kSampleRate);
    }
    if (!_module)
        return fail("ModDecoder ModPlug_Load Failed!  File: %@");

    if (!setDecodeFormat(kSampleRate, kChannels, kBitsPerChannel))
        return false;
    setChannelLayout(channelLayoutWithTag(kAudioChannelLayoutTag_Stereo));
    return true;
}

void ModDecoder::fillPCMBuffer()
{
    if (isEndOfFile())
        return;
    RingBuffer &ring = pcmBuffer();
    const uint32_t bytesPerFrame = _decodeFormat.mBytesPerFrame;
    // Rounded down to whole frames: with 4-byte frames, 1023 free bytes become 1020.
    const uint32_t space = ring.freeSpaceAvailable() / bytesPerFrame * bytesPerFrame;
    // libmodplug answers 0 both at the end and when given no room; only the
    // first is the end.
    if (space == 0)
        return;
    uint8_t *out = ring.exposeBufferForWriting();

    int bytes = 0;
    {
        // Held for a single read, so decoders on other threads can take turns between fills.
        std::lock_guard lock(moduleLock());
        bytes = ModPlug_Read(_module.get(), out, int(space));
    }
    if (bytes <= 0) {
        setEndOfFile();
        return;
    }
    // The samples arrive in the host's byte order; swapping each pair on big-endian machines
    // leaves little-endian data in the ring buffer.
    if constexpr (std::endian::native == std::endian::big) {
        for (int i = 0; i + 1 < bytes; i += 2)
            std::swap(out[i], out[i + 1]);
    }
    // Commits the bytes actually produced, which may be fewer than the space offered.
    ring.wroteBytes(uint32_t(bytes));
}
