#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace ambrel {

// What a later start sends the running window: a 4-byte big-endian length, then
// the files in UTF-8, each ended by a NUL (which no path holds). The window answers
// with one byte once it has taken them.
namespace hand_over {

constexpr char ACCEPTED = '\x01';
constexpr qsizetype HEADER_BYTES = 4;
// A batch is queued in one go on the window's thread; thousands of names arrive as
// several batches, so the window keeps answering between them.
constexpr qsizetype MAX_FILES = 500;
// Room for MAX_FILES of the longest paths; a stray writer is cut off.
constexpr quint32 MAX_BODY_BYTES = MAX_FILES * 4097;

// One message per batch of at most MAX_FILES; no files gives one empty message
// (show the window).
QList<QByteArray> encode(const QStringList& files);

// The length a message's header announces; needs HEADER_BYTES.
quint32 body_length(const char* header);

// The files of a body, absent when it breaks the format or the bounds.
std::optional<QStringList> decode(const QByteArray& body);

}  // namespace hand_over
}  // namespace ambrel
