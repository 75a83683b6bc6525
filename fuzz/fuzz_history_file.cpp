// Any bytes as "transcripts.json": reading never fails in any other way than by
// giving nothing, and a history read writes a text that reads back to the same
// entries in the same order.
#include "stores/transcript_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<ambrel::TranscriptionEntry>> entries = ambrel::parse_history(bytes);
    if (!entries)
        return 0;
    const QByteArray written = ambrel::history_to_json(*entries);
    const std::optional<QList<ambrel::TranscriptionEntry>> again = ambrel::parse_history(written);
    if (!again || *again != *entries) {
        std::fprintf(stderr, "history changed on writing and reading back:\n%s\n", written.constData());
        std::abort();
    }
    if (ambrel::history_to_json(*again) != written)
        std::abort();
    return 0;
}
