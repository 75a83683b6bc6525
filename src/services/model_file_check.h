#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ambrel {

// Whether the first bytes of a file are a ggml speech model's: the magic number and
// hyper-parameters in plausible ranges. Needs 48 bytes.
bool looks_like_ggml_model(const QByteArray& head);

// What a downloaded file must be before it takes a model's place: as long as
// announced, a ggml model, and of the SHA-256 named for it. Knows nothing of where
// the file came from; check() reads the whole file, so it belongs off the GUI thread.
class ModelFileCheck {
public:
    // `name` is the model file's name, for the messages; a negative `expected_size`
    // or an absent `sha256` is not checked.
    ModelFileCheck(QString name, qint64 expected_size, std::optional<QByteArray> sha256);

    // The first failed check's message for the file at `path`, absent when it passes.
    // The cheap checks come first: the checksum reads the whole file.
    std::optional<QString> check(const QString& path) const;

    // Renames `path` to `target`, replacing it atomically: a reader sees no file or
    // the whole one. The message when it fails, with `path` left as it was.
    static std::optional<QString> move_into_place(const QString& path, const QString& target);

private:
    QString name_;
    qint64 expected_size_;
    std::optional<QByteArray> sha256_;
};

}  // namespace ambrel
