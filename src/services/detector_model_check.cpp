#include "services/detector_model_check.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <array>

namespace ambrel {
namespace {

constexpr quint32 GGML_MAGIC = 0x67676d6c;
constexpr int ENCODER_LAYERS = 4;
// Two per encoder layer, four for the recurrent layer, two for the output, one STFT basis.
constexpr int TENSORS = ENCODER_LAYERS * 2 + 4 + 2 + 1;
constexpr qint32 MAX_NAME_BYTES = 256;
constexpr qint32 MAX_DIMENSION = 1 << 16;
// The samples the library takes in one step (512 at 16 kHz) and its context. A window
// shorter than the STFT's padding aborts the library; a huge one exhausts memory.
constexpr qint32 MIN_WINDOW = 256;
constexpr qint32 MAX_WINDOW = 4096;
constexpr qint32 MAX_CONTEXT = 4096;

class Reader {
public:
    explicit Reader(QFile& file) : file_(file) {}

    std::optional<qint32> int32()
    {
        std::array<char, 4> bytes{};
        if (file_.read(bytes.data(), 4) != 4)
            return std::nullopt;
        return qFromLittleEndian<qint32>(bytes.data());
    }
    QByteArray bytes(qint64 count) { return file_.read(count); }
    bool skip(qint64 count) { return file_.pos() + count <= file_.size() && file_.seek(file_.pos() + count); }
    bool at_end() const { return file_.pos() == file_.size(); }

private:
    QFile& file_;
};

bool in_range(const std::optional<qint32>& value, qint32 low, qint32 high)
{
    return value && *value >= low && *value <= high;
}

}  // namespace

std::optional<QString> DetectorModelCheck::problem(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("the detector model %1 is missing.").arg(name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the detector model %1 cannot be read: %2.").arg(name, file.errorString());
    const QString not_a_detector = QStringLiteral("%1 is not a voice detector model.").arg(name);
    const QString cut_short = QStringLiteral("the detector model %1 is incomplete.").arg(name);
    Reader in(file);

    const std::optional<qint32> magic = in.int32();
    if (!magic || quint32(*magic) != GGML_MAGIC)
        return not_a_detector;
    const std::optional<qint32> type_length = in.int32();
    if (!type_length)
        return cut_short;
    if (!in_range(type_length, 1, 64))
        return not_a_detector;
    const QByteArray type = in.bytes(*type_length);
    if (type.size() < *type_length)
        return cut_short;
    if (!type.startsWith("silero"))
        return not_a_detector;
    // Version (three numbers), window and context.
    for (int i = 0; i < 3; ++i) {
        if (!in.int32())
            return cut_short;
    }
    const std::optional<qint32> window = in.int32();
    const std::optional<qint32> context = in.int32();
    if (!context)
        return cut_short;
    if (!in_range(window, MIN_WINDOW, MAX_WINDOW) || !in_range(context, 0, MAX_CONTEXT))
        return not_a_detector;
    const std::optional<qint32> layers = in.int32();
    if (!layers)
        return cut_short;
    // The library indexes exactly this many layers, whatever the file says.
    if (*layers != ENCODER_LAYERS)
        return not_a_detector;
    // Each layer's in and out channels and kernel size, then the recurrent and output sizes.
    for (int i = 0; i < ENCODER_LAYERS * 3 + 4; ++i) {
        const std::optional<qint32> size = in.int32();
        if (!size)
            return cut_short;
        if (*size < 1 || *size > MAX_DIMENSION)
            return not_a_detector;
    }
    for (int tensor = 0; tensor < TENSORS; ++tensor) {
        const std::optional<qint32> dims = in.int32();
        const std::optional<qint32> name_length = in.int32();
        const std::optional<qint32> type = in.int32();
        if (!type)
            return cut_short;
        if (!in_range(dims, 0, 4) || !in_range(name_length, 1, MAX_NAME_BYTES) || !in_range(type, 0, 1))
            return not_a_detector;
        qint64 elements = 1;
        for (int d = 0; d < *dims; ++d) {
            const std::optional<qint32> extent = in.int32();
            if (!extent)
                return cut_short;
            if (*extent < 1 || *extent > MAX_DIMENSION)
                return not_a_detector;
            elements *= *extent;
            // More data than the file could hold; also keeps the product from overflowing.
            if (elements > file.size())
                return cut_short;
        }
        // F32 or F16.
        const qint64 data_bytes = elements * (*type == 0 ? 4 : 2);
        if (!in.skip(*name_length) || !in.skip(data_bytes))
            return cut_short;
    }
    if (!in.at_end())
        return not_a_detector;
    return std::nullopt;
}

}  // namespace ambrel
