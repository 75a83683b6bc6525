#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFile;

namespace ambrel {

// Why the first 48 bytes of a file are not a Whisper model's header ("its audio layer
// count of 0 is out of range (1 to 256)"): the magic number, then every
// hyper-parameter in the range a Whisper model can have. Absent when they are.
std::optional<QString> whisper_header_problem(const QByteArray& head);
// Whether the first bytes of a file are a ggml speech model's: no header problem.
bool looks_like_ggml_model(const QByteArray& head);

// Whether the first bytes of a file are a Parakeet model's (the library's other kind
// of speech model, with the same magic): its header's fields where they must agree.
inline constexpr int PARAKEET_HEAD_BYTES = 4 + 17 * 4;
bool looks_like_parakeet_model(const QByteArray& head);
// Why the first PARAKEET_HEAD_BYTES of a Parakeet model are not a header its loader
// can take ("its vocabulary size of 0 is out of range (1 to 1000000)"); absent when
// every size is in range and the weight type is known.
std::optional<QString> parakeet_header_problem(const QByteArray& head);

// How much of a ggml speech model a file holds, read in its loader's order (Whisper's
// or Parakeet's, after the header): the header, the mel filters (for Parakeet also
// its FFT window and durations), the vocabulary, then one record per tensor
// (dimensions, name, type, data) for every tensor the header's layer counts call for.
enum class ModelLayout {
    Whole,
    NotAModel,   // a header or a record no speech model has
    CutShort,    // the file ends before its last tensor does
    Overlong,    // bytes follow the last tensor
    Unreadable,  // reading failed: the file's errorString() says why
};

// Reads the layout of the model open in `file` from its start. Only headers are read;
// the filters' and tensors' data are skipped, so a model of gigabytes costs little.
ModelLayout read_model_layout(QFile& file);

// What a downloaded file must be before it takes a model's place: as long as
// announced, a whole ggml model, and of the SHA-256 named for it. Knows nothing of
// where the file came from; check() reads the whole file, so it belongs off the GUI
// thread.
class ModelFileCheck {
public:
    // `name` is the model file's name, for the messages; a negative `expected_size`
    // or an absent `sha256` is not checked.
    ModelFileCheck(QString name, qint64 expected_size, std::optional<QByteArray> sha256);

    // The first failed check's message for the file at `path`, absent when it passes.
    // The cheap checks come first: the checksum reads the whole file.
    std::optional<QString> check(const QString& path) const;

    // Before the speech library reads the model at `path`: the message, naming the
    // file, when it starts like a ggml Whisper or Parakeet model but is not a whole one.
    // The library would crash on such a file or load it as a broken model. A file that
    // does not start like one is left to the library's loaders.
    static std::optional<QString> check_before_loading(const QString& path);
    // Whether the file at `path` starts like a Parakeet model: which loader reads it.
    static bool is_parakeet_model(const QString& path);

    // Renames `path` to `target`, replacing it atomically: a reader sees no file or
    // the whole one. The message when it fails, with `path` left as it was.
    static std::optional<QString> move_into_place(const QString& path, const QString& target);

private:
    QString name_;
    qint64 expected_size_;
    std::optional<QByteArray> sha256_;
};

}  // namespace ambrel
