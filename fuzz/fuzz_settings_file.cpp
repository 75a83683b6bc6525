// Any bytes as "settings.json": reading never fails in any other way than by
// giving nothing, and a record read writes a text that reads back to itself.
#include "stores/settings_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<ambrel::SettingsState> state = ambrel::parse_settings(bytes);
    if (!state)
        return 0;
    const QByteArray written = ambrel::settings_to_json(*state);
    const std::optional<ambrel::SettingsState> again = ambrel::parse_settings(written);
    if (!again || *again != *state) {
        std::fprintf(stderr, "settings changed on writing and reading back:\n%s\n", written.constData());
        std::abort();
    }
    // Written text is the store's canonical form: writing it again changes nothing.
    if (ambrel::settings_to_json(*again) != written)
        std::abort();
    return 0;
}
