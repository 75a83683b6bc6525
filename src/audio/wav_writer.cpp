#include "audio/wav_writer.h"

#include "audio/audio_format.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ambrel {

namespace {

constexpr std::uint32_t kHeaderSize = 44;
constexpr std::uint32_t kSampleRate = SAMPLE_RATE;
constexpr std::uint16_t kChannels = CHANNELS;
constexpr std::uint16_t kBitsPerSample = BITS_PER_SAMPLE;
constexpr std::uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;

void put_u16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

void build_header(unsigned char* h, std::uint32_t data_size)
{
    std::memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + data_size);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, kChannels);
    put_u32(h + 24, kSampleRate);
    put_u32(h + 28, kSampleRate * kBlockAlign);
    put_u16(h + 32, kBlockAlign);
    put_u16(h + 34, kBitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_size);
}

// How much new audio may lie beyond the header's count: one second.
constexpr std::uint32_t kHeaderEveryBytes = kSampleRate * kBlockAlign;

// RIFF sizes are 32-bit; past that the file stays readable up to the limit.
constexpr std::uint32_t kMaxDataSize = MAX_WAV_DATA_BYTES;

}  // namespace

WavWriter::WavWriter(const QString& path, Durability durability) : path_(path), durability_(durability)
{
    // The user's voice: readable by the user alone.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(std::strerror(errno));
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(std::strerror(err));
    }
    // Unbuffered, so a write's count is what reached the disk: with a buffer, bytes
    // accepted before the disk filled up were counted in the header yet never written,
    // and the header could not be fixed past the buffer that failed to flush.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    unsigned char header[kHeaderSize];
    build_header(header, 0);
    if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize) {
        const int err = errno;
        std::fclose(file_);
        file_ = nullptr;
        throw std::runtime_error(std::strerror(err));
    }
}

WavWriter::~WavWriter()
{
    close();
}

void WavWriter::_fail(int error_number)
{
    if (!write_failed_) {
        write_failed_ = true;
        error_ = QString::fromLocal8Bit(std::strerror(error_number));
        qWarning("Writing %s failed: %s", qUtf8Printable(path_), qUtf8Printable(error_));
    }
}

void WavWriter::_append(const char* data, std::size_t size)
{
    if (size == 0 || write_failed_)
        return;
    const std::size_t written = std::fwrite(data, 1, size, file_);
    const std::uint64_t total = std::uint64_t{data_size_} + written;
    data_size_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, kMaxDataSize));
    if (written != size) {
        _fail(errno);
        return;
    }
    if (durability_ == Durability::Synced && data_size_ - header_data_size_ >= kHeaderEveryBytes
        && !_update_header())
        _fail(errno);
}

bool WavWriter::_update_header()
{
    const int fd = ::fileno(file_);
    // The data first: a header must never count bytes a power cut would lose.
    if (::fdatasync(fd) != 0 && errno != EINVAL)
        return false;
    unsigned char header[kHeaderSize];
    build_header(header, data_size_);
    if (::pwrite(fd, header + 4, 4, 4) != 4 || ::pwrite(fd, header + 40, 4, 40) != 4)
        return false;
    header_data_size_ = data_size_;
    return true;
}

void WavWriter::write_bytes(std::span<const char> pcm)
{
    if (!file_ || pcm.empty())
        return;
    if (has_pending_byte_) {
        const char pair[2] = {pending_byte_, pcm.front()};
        _append(pair, 2);
        has_pending_byte_ = false;
        pcm = pcm.subspan(1);
    }
    const std::size_t whole = pcm.size() & ~std::size_t{1};
    _append(pcm.data(), whole);
    if (whole < pcm.size()) {
        pending_byte_ = pcm.back();
        has_pending_byte_ = true;
    }
}

void WavWriter::write_samples(std::span<const std::int16_t> samples)
{
    if (!file_ || samples.empty())
        return;
    if constexpr (std::endian::native == std::endian::little) {
        write_bytes({reinterpret_cast<const char*>(samples.data()), samples.size() * 2});
    } else {
        std::vector<char> bytes(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<char>(v & 0xff);
            bytes[2 * i + 1] = static_cast<char>(v >> 8);
        }
        write_bytes(bytes);
    }
}

bool WavWriter::close()
{
    if (!file_)
        return !write_failed_;
    // A lone trailing byte is half a sample; it never reaches the file.
    has_pending_byte_ = false;
    unsigned char header[kHeaderSize];
    build_header(header, data_size_);
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(header + 4, 1, 4, file_) != 4
        || std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(header + 40, 1, 4, file_) != 4)
        _fail(errno);
    if (std::fclose(file_) != 0)
        _fail(errno);
    file_ = nullptr;
    return !write_failed_;
}

}  // namespace ambrel
