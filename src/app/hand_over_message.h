#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace ambrel {

// What a later start sends the running window: a 4-byte big-endian header, then
// the files in UTF-8, each ended by a NUL (which no path holds). The header's
// first byte holds flags, the other three the body's length. The window answers
// with one byte once it has taken them.
namespace hand_over {

constexpr char ACCEPTED = '\x01';
constexpr qsizetype HEADER_BYTES = 4;
// A batch is queued in one go on the window's thread; thousands of names arrive as
// several batches, so the window keeps answering between them.
constexpr qsizetype MAX_FILES = 500;
// Room for MAX_FILES of the longest paths; a stray writer is cut off.
constexpr quint32 MAX_BODY_BYTES = MAX_FILES * 4097;
// A flag of the header: start or stop a dictation, with an empty body. A window
// from before the flags reads it as a length far too large and refuses it.
constexpr quint8 TOGGLE_DICTATION = 0x01;
static_assert(MAX_BODY_BYTES < (1u << 24), "the length must leave the header's flag byte free");

struct Header {
    quint32 body_length = 0;
    bool toggle_dictation = false;
};

// One message per batch of at most MAX_FILES; no files gives one empty message
// (show the window).
QList<QByteArray> encode(const QStringList& files);

// The message that starts or stops the running window's dictation.
QByteArray encode_dictation_toggle();

// What a header announces, absent when it breaks the format or the bounds (an
// unknown flag, a length too large, a toggle with a body); needs HEADER_BYTES.
std::optional<Header> decode_header(const char* header);

// The files of a body, absent when it breaks the format or the bounds.
std::optional<QStringList> decode(const QByteArray& body);

}  // namespace hand_over
}  // namespace ambrel
