#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <span>

namespace ambrel {

// Streams 16-bit mono 16 kHz PCM into a WAV file with the canonical 44-byte
// RIFF header. The two size fields follow the data every second of audio (the data
// synced to disk first) and at close, so a file cut off by a kill or a power cut
// holds a readable recording missing at most its last second.
class WavWriter {
public:
    // Synced: the header follows the data every second, as above (a recording).
    // AtClose: the header is written at close only, with no syncing (a conversion,
    // which can be done again: syncing cost it a third of its time).
    enum class Durability { Synced, AtClose };

    // Creates (truncates) the file; throws std::runtime_error with the system's error text.
    explicit WavWriter(const QString& path, Durability durability = Durability::Synced);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends little-endian PCM bytes (an odd trailing byte is kept for the next call).
    // A failed write is logged once and later writes are dropped; the header still
    // describes the bytes that reached the file. Callers that must not lose audio
    // check failed() and error().
    void write_bytes(std::span<const char> pcm);
    void write_samples(std::span<const std::int16_t> samples);
    // Fixes the header sizes and closes; safe to call more than once. False when any
    // write, the header update or the close failed (error() says why).
    bool close();

    bool is_open() const { return file_ != nullptr; }
    bool failed() const { return write_failed_; }
    // The system's text for the first failure; empty while nothing failed.
    const QString& error() const { return error_; }
    std::uint32_t data_size() const { return data_size_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    Durability durability_;
    std::FILE* file_ = nullptr;
    std::uint32_t data_size_ = 0;
    std::uint32_t header_data_size_ = 0;  // what the header says now
    char pending_byte_ = 0;
    bool has_pending_byte_ = false;
    bool write_failed_ = false;
    QString error_;

    void _append(const char* data, std::size_t size);
    // Writes the sizes of the data so far into the header; false when it failed.
    bool _update_header();
    void _fail(int error_number);
};

}  // namespace ambrel
