#pragma once

#include <QString>
#include <optional>

namespace ambrel {

// Whether a file is a whole voice-detector model of the kind the speech library
// loads (a Silero network in ggml form): its header, four encoder layers, and
// every one of its fifteen tensors complete, with nothing after them. The library
// trusts the file: a cut or foreign one makes it read past its arrays or run the
// detector with missing weights, so the file is checked before it is passed on.
// Reads only headers; cheap enough to run before every transcription.
class DetectorModelCheck {
public:
    // The reason the file at `path` cannot serve, absent when it can. The reason
    // reads after "Voice detection is off: ".
    static std::optional<QString> problem(const QString& path);
};

}  // namespace ambrel
