#include "services/model_file_check.h"

#include "catalogue/detector_model.h"
#include "services/detector_model_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ambrel {
namespace {

constexpr quint32 kGgmlMagic = 0x67676d6c;
constexpr int kHeaderBytes = 48;

// Bytes per block and values per block of each ggml tensor type (ggml's type traits,
// whisper.cpp 1.9.3); {0, 0} for the numbers ggml retired.
struct TensorType {
    qint64 block_bytes;
    qint64 block_values;
};
constexpr std::array<TensorType, 43> kTensorTypes = {{
    {4, 1},     {2, 1},     {18, 32},   {20, 32},   {0, 0},     {0, 0},     // f32 f16 q4_0 q4_1 - -
    {22, 32},   {24, 32},   {34, 32},   {36, 32},                           // q5_0 q5_1 q8_0 q8_1
    {84, 256},  {110, 256}, {144, 256}, {176, 256}, {210, 256}, {292, 256}, // q2_K .. q8_K
    {66, 256},  {74, 256},  {98, 256},  {50, 256},  {18, 32},   {110, 256}, // iq2_xxs .. iq3_s
    {82, 256},  {136, 256},                                                 // iq2_s iq4_xs
    {1, 1},     {2, 1},     {4, 1},     {8, 1},     {8, 1},                 // i8 i16 i32 i64 f64
    {56, 256},  {2, 1},                                                     // iq1_m bf16
    {0, 0},     {0, 0},     {0, 0},     {54, 256},  {66, 256},              // - - - tq1_0 tq2_0
    {0, 0},     {0, 0},     {0, 0},                                         // - - -
    {17, 32},   {36, 64},   {18, 128},  {18, 64},                           // mxfp4 nvfp4 q1_0 q2_0
}};

// No file holds a tensor of more values than this; larger counts would overflow.
constexpr qint64 kMaxTensorValues = qint64(1) << 50;

// Reads a model's headers through a buffer of its own, keeping the position as an
// offset; skipping moves the offset only, so tensor data is never read.
class LayoutReader {
public:
    explicit LayoutReader(QFile& file) : file_(file), size_(file.size()) {}

    enum class Read { Done, Ended, Failed };

    Read bytes(char* out, qint64 count)
    {
        if (count > size_ - position_)
            return Read::Ended;
        if (position_ < buffer_start_ || position_ + count > buffer_start_ + buffer_.size()) {
            if (!file_.seek(position_))
                return Read::Failed;
            buffer_ = file_.read(qMax<qint64>(count, kChunk));
            buffer_start_ = position_;
            if (buffer_.size() < count)
                return Read::Failed;
        }
        std::memcpy(out, buffer_.constData() + (position_ - buffer_start_), count);
        position_ += count;
        return Read::Done;
    }
    Read i32(qint32& value)
    {
        char raw[4];
        const Read read = bytes(raw, 4);
        if (read == Read::Done)
            value = qFromLittleEndian<qint32>(raw);
        return read;
    }
    void seek(qint64 position) { position_ = qBound<qint64>(0, position, size_); }
    bool skip(qint64 count)
    {
        if (count > size_ - position_)
            return false;
        position_ += count;
        return true;
    }
    qint64 left() const { return size_ - position_; }

private:
    static constexpr qint64 kChunk = 64 * 1024;
    QFile& file_;
    const qint64 size_;
    qint64 position_ = 0;
    QByteArray buffer_;
    qint64 buffer_start_ = 0;
};

ModelLayout layout_of(LayoutReader::Read read)
{
    return read == LayoutReader::Read::Ended ? ModelLayout::CutShort : ModelLayout::Unreadable;
}

// What is wrong with a file of this layout, to follow the file's description.
QString layout_fault(ModelLayout layout)
{
    switch (layout) {
    case ModelLayout::CutShort:
        return QStringLiteral("is incomplete: it ends before its last tensor.");
    case ModelLayout::Overlong:
        return QStringLiteral("goes on after its last tensor.");
    default:
        return QStringLiteral("is not a ggml model file.");
    }
}

}  // namespace

namespace {

// ggml's weight types that its loaders map to a tensor type; any other value, in the
// thousands' remainder (the quantisation version is the rest), ends the process in
// an assertion.
bool known_weight_type(qint32 ftype)
{
    if (ftype < 0 || ftype > 63999)
        return false;
    const qint32 type = ftype % 1000;
    return (type >= 0 && type <= 3) || (type >= 7 && type <= 28);
}

}  // namespace

std::optional<QString> whisper_header_problem(const QByteArray& head)
{
    if (head.size() < kHeaderBytes || qFromLittleEndian<quint32>(head.constData()) != kGgmlMagic)
        return QStringLiteral("it has no Whisper model header");
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    auto field = [bytes](int index) { return qFromLittleEndian<qint32>(bytes + 4 + 4 * index); };
    struct Range {
        const char* name;
        qint32 low;
        qint32 high;
    };
    // Every size the library allocates by, in the header's order: beyond these, it
    // would reserve memory for a model no one has made.
    static constexpr Range kRanges[] = {
        {"vocabulary size", 1000, 1000000}, {"audio context", 1, 1 << 16}, {"audio state size", 1, 1 << 16},
        {"audio head count", 1, 256},       {"audio layer count", 1, 256}, {"text context", 1, 1 << 16},
        {"text state size", 1, 1 << 16},    {"text head count", 1, 256},   {"text layer count", 1, 256},
    };
    for (int index = 0; index < 9; ++index) {
        const qint32 value = field(index);
        if (value < kRanges[index].low || value > kRanges[index].high)
            return QStringLiteral("its %1 of %2 is out of range (%3 to %4)")
                .arg(QLatin1String(kRanges[index].name))
                .arg(value)
                .arg(kRanges[index].low)
                .arg(kRanges[index].high);
    }
    if (const qint32 mels = field(9); mels != 80 && mels != 128)
        return QStringLiteral("its %1 mel bands are neither 80 nor 128").arg(mels);
    if (const qint32 ftype = field(10); !known_weight_type(ftype))
        return QStringLiteral("its weight type %1 is unknown").arg(ftype);
    return std::nullopt;
}

std::optional<QString> parakeet_header_problem(const QByteArray& head)
{
    if (head.size() < PARAKEET_HEAD_BYTES)
        return QStringLiteral("its header is cut short");
    const auto field = [&head](int index) { return qFromLittleEndian<qint32>(head.constData() + 4 + 4 * index); };
    struct Range {
        int index;
        const char* name;
        qint32 low;
        qint32 high;
    };
    // Every size Parakeet's loader allocates or loops by, beyond any model made
    // (Parakeet TDT 0.6B has 8,192 subwords, 1,024 wide, 24 layers, 128 mel bands).
    static constexpr Range kRanges[] = {
        {0, "vocabulary size", 1, 1000000},     {1, "audio context", 1, 1 << 16},
        {2, "audio state size", 1, 1 << 16},    {3, "audio head count", 1, 256},
        {4, "audio layer count", 1, 256},       {5, "mel band count", 1, 1024},
        {7, "FFT size", 1, 1 << 16},            {8, "subsampling factor", 1, 64},
        {9, "subsampling channel count", 1, 1 << 16}, {10, "convolution kernel size", 1, 1024},
        {11, "prediction size", 1, 1 << 16},    {12, "prediction layer count", 1, 256},
        {13, "duration count", 1, 256},         {14, "symbols per step", 1, 1024},
    };
    for (const Range& range : kRanges) {
        const qint32 value = field(range.index);
        if (value < range.low || value > range.high)
            return QStringLiteral("its %1 of %2 is out of range (%3 to %4)")
                .arg(QLatin1String(range.name))
                .arg(value)
                .arg(range.low)
                .arg(range.high);
    }
    if (const qint32 ftype = field(6); !known_weight_type(ftype))
        return QStringLiteral("its weight type %1 is unknown").arg(ftype);
    return std::nullopt;
}

bool looks_like_ggml_model(const QByteArray& head)
{
    return !whisper_header_problem(head);
}

namespace {

// Skips `count` bytes the reader was told of; CutShort when the file ends first.
std::optional<ModelLayout> skip_floats(LayoutReader& in, qint32 count)
{
    if (count < 0)
        return ModelLayout::NotAModel;
    if (!in.skip(qint64(count) * 4))
        return ModelLayout::CutShort;
    return std::nullopt;
}

// The vocabulary: a count, then each token's length (unsigned) and bytes.
std::optional<ModelLayout> skip_vocabulary(LayoutReader& in)
{
    using Read = LayoutReader::Read;
    qint32 tokens = 0;
    if (const Read read = in.i32(tokens); read != Read::Done)
        return layout_of(read);
    if (tokens < 0)
        return ModelLayout::NotAModel;
    for (qint32 i = 0; i < tokens; ++i) {
        qint32 length = 0;
        if (const Read read = in.i32(length); read != Read::Done)
            return layout_of(read);
        if (!in.skip(quint32(length)))
            return ModelLayout::CutShort;
    }
    return std::nullopt;
}

// `tensors` records of dimensions, name, type and data, then the file's end.
ModelLayout tensor_records(LayoutReader& in, qint64 tensors)
{
    using Read = LayoutReader::Read;
    for (qint64 i = 0; i < tensors; ++i) {
        qint32 dims = 0;
        qint32 name_length = 0;
        qint32 type = 0;
        for (qint32* field : {&dims, &name_length, &type}) {
            if (const Read read = in.i32(*field); read != Read::Done)
                return layout_of(read);
        }
        if (dims < 0 || dims > 4 || name_length <= 0 || type < 0 || type >= qint32(kTensorTypes.size())
            || kTensorTypes[type].block_values == 0)
            return ModelLayout::NotAModel;
        qint64 values = 1;
        for (qint32 d = 0; d < dims; ++d) {
            qint32 extent = 0;
            if (const Read read = in.i32(extent); read != Read::Done)
                return layout_of(read);
            if (extent < 0)
                return ModelLayout::NotAModel;
            values = extent != 0 && values > kMaxTensorValues / extent ? kMaxTensorValues : values * extent;
        }
        const TensorType& traits = kTensorTypes[type];
        if (values % traits.block_values != 0)
            return ModelLayout::NotAModel;
        if (!in.skip(name_length) || !in.skip(values / traits.block_values * traits.block_bytes))
            return ModelLayout::CutShort;
    }
    return in.left() > 0 ? ModelLayout::Overlong : ModelLayout::Whole;
}

ModelLayout whisper_layout(LayoutReader& in, const QByteArray& head)
{
    using Read = LayoutReader::Read;
    if (!looks_like_ggml_model(head))
        return ModelLayout::NotAModel;
    const auto* fields = reinterpret_cast<const uchar*>(head.constData()) + 4;
    const qint32 audio_layers = qFromLittleEndian<qint32>(fields + 4 * 4);
    const qint32 text_layers = qFromLittleEndian<qint32>(fields + 4 * 8);
    // The tensors whisper_model_load creates: 7 for the encoder, 4 for the decoder,
    // 15 per encoder layer and 24 per decoder layer. It refuses a file with fewer but
    // loads one with none at all, as an empty model that then fails on first use.
    const qint64 tensors = 11 + 15 * qint64(audio_layers) + 24 * qint64(text_layers);

    in.seek(kHeaderBytes);
    qint32 mels = 0;
    qint32 fft_bins = 0;
    if (const Read read = in.i32(mels); read != Read::Done)
        return layout_of(read);
    if (const Read read = in.i32(fft_bins); read != Read::Done)
        return layout_of(read);
    if (mels < 0 || fft_bins < 0)
        return ModelLayout::NotAModel;
    if (qint64(mels) * fft_bins > in.left() / 4 || !in.skip(qint64(mels) * fft_bins * 4))
        return ModelLayout::CutShort;
    if (const std::optional<ModelLayout> fault = skip_vocabulary(in))
        return *fault;
    return tensor_records(in, tensors);
}

ModelLayout parakeet_layout(LayoutReader& in, const QByteArray& head)
{
    using Read = LayoutReader::Read;
    if (parakeet_header_problem(head))
        return ModelLayout::NotAModel;
    const auto field = [&head](int index) { return qFromLittleEndian<qint32>(head.constData() + 4 + 4 * index); };
    // The tensors parakeet.cpp's loader creates: 12 for the subsampling, 29 per
    // encoder layer, the prediction's embedding and 3 per LSTM layer, 6 for the
    // joint. Like Whisper's, it loads a file without any as an empty model.
    const qint64 tensors = 12 + 29 * qint64(field(4)) + 1 + 3 * qint64(field(12)) + 6;

    // After the mel filters' sizes (in the head): the filters, the FFT window, the
    // durations and the vocabulary.
    in.seek(PARAKEET_HEAD_BYTES);
    if (const std::optional<ModelLayout> fault = skip_floats(in, field(15) * field(16)))
        return *fault;
    qint32 window = 0;
    if (const Read read = in.i32(window); read != Read::Done)
        return layout_of(read);
    if (const std::optional<ModelLayout> fault = skip_floats(in, window))
        return *fault;
    if (const std::optional<ModelLayout> fault = skip_floats(in, field(13)))
        return *fault;
    if (const std::optional<ModelLayout> fault = skip_vocabulary(in))
        return *fault;
    return tensor_records(in, tensors);
}

}  // namespace

ModelLayout read_model_layout(QFile& file)
{
    LayoutReader in(file);
    QByteArray head(qMin<qint64>(PARAKEET_HEAD_BYTES, in.left()), Qt::Uninitialized);
    if (in.bytes(head.data(), head.size()) == LayoutReader::Read::Failed)
        return ModelLayout::Unreadable;
    if (head.size() < 4 || qFromLittleEndian<quint32>(head.constData()) != kGgmlMagic)
        return ModelLayout::NotAModel;
    if (head.size() < kHeaderBytes)
        return ModelLayout::CutShort;  // the header began, then the file ended
    if (looks_like_parakeet_model(head))
        return parakeet_layout(in, head);
    return whisper_layout(in, head.left(kHeaderBytes));
}

ModelFileCheck::ModelFileCheck(QString name, qint64 expected_size, std::optional<QByteArray> sha256)
    : name_(std::move(name)), expected_size_(expected_size), sha256_(std::move(sha256))
{
}

std::optional<QString> ModelFileCheck::check(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    if (expected_size_ >= 0 && file.size() != expected_size_) {
        return QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
            .arg(name_)
            .arg(file.size())
            .arg(expected_size_);
    }
    // The detector is no speech model: its own layout, checked its own way.
    if (name_ == DETECTOR_MODEL_NAME) {
        if (const std::optional<QString> problem = DetectorModelCheck::problem(path))
            return QStringLiteral("The download of %1 failed its check: %2").arg(name_, *problem);
    } else if (const QByteArray head = file.peek(PARAKEET_HEAD_BYTES);
               !looks_like_ggml_model(head.left(kHeaderBytes)) && !looks_like_parakeet_model(head)) {
        return QStringLiteral("The download of %1 %2").arg(name_, layout_fault(ModelLayout::NotAModel));
    }
    // A download cut short with a length to match (a server that announced too little)
    // passes the checks above; whisper.cpp would load it as a broken model.
    const ModelLayout layout = name_ == DETECTOR_MODEL_NAME ? ModelLayout::Whole : read_model_layout(file);
    if (layout == ModelLayout::Unreadable)
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    if (layout != ModelLayout::Whole)
        return QStringLiteral("The download of %1 %2").arg(name_, layout_fault(layout));
    if (sha256_) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.seek(0))
            return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        if (!hash.addData(&file))
            return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        if (hash.result() != *sha256_)
            return QStringLiteral("The download of %1 does not match its SHA-256 checksum.").arg(name_);
    }
    return std::nullopt;
}

bool looks_like_parakeet_model(const QByteArray& head)
{
    // The magic, fifteen hyper-parameters, then the mel filters' own sizes: n_mels
    // again and n_fft / 2 + 1. A Whisper model has filter data at these places.
    if (head.size() < PARAKEET_HEAD_BYTES || qFromLittleEndian<quint32>(head.constData()) != kGgmlMagic)
        return false;
    const auto field = [&head](int index) { return qFromLittleEndian<qint32>(head.constData() + 4 + 4 * index); };
    const qint32 n_mels = field(5);
    const qint32 n_fft = field(7);
    return n_mels > 0 && n_mels <= 1024 && n_fft >= 0 && n_fft <= (1 << 20) && field(15) == n_mels
           && field(16) == n_fft / 2 + 1;
}

std::optional<QString> ModelFileCheck::check_before_loading(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    const QByteArray start = file.read(PARAKEET_HEAD_BYTES);
    const QByteArray head = start.left(kHeaderBytes);
    // The library would take the detector's sizes for a speech model's.
    if (!DetectorModelCheck::problem(path))
        return QStringLiteral("The model file %1 is a voice detector model, not a speech model.").arg(path);
    // Parakeet's loader reads it; the Whisper checks below would misread its fields.
    // Like Whisper's, it believes the header's sizes, ends the process on an unknown
    // weight type and reads a file cut short as if it went on.
    if (looks_like_parakeet_model(start)) {
        if (const std::optional<QString> problem = parakeet_header_problem(start))
            return QStringLiteral("The model file %1 is not a Parakeet model Ambrel can load: %2.").arg(path, *problem);
    } else if (head.size() < 4 || qFromLittleEndian<quint32>(head.constData()) != kGgmlMagic) {
        // Anything but a model's beginning is the library's to refuse (it checks the
        // magic first). With the magic, the library reads on regardless: a size out of
        // range has it reserve memory until the system stops the process, a header cut
        // short has it read past the end.
        return std::nullopt;
    } else if (head.size() == kHeaderBytes) {
        if (const std::optional<QString> problem = whisper_header_problem(head))
            return QStringLiteral("The model file %1 is not a Whisper model Ambrel can load: %2.").arg(path, *problem);
    }
    const ModelLayout layout = read_model_layout(file);
    if (layout == ModelLayout::Unreadable)
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    if (layout != ModelLayout::Whole)
        return QStringLiteral("The model file %1 %2").arg(path, layout_fault(layout));
    return std::nullopt;
}

bool ModelFileCheck::is_parakeet_model(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && looks_like_parakeet_model(file.read(PARAKEET_HEAD_BYTES));
}

std::optional<QString> ModelFileCheck::move_into_place(const QString& path, const QString& target)
{
    // rename() replaces atomically; QFile::rename() would not replace at all.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("Could not move %1 into place: %2").arg(path, qt_error_string(errno));
    return std::nullopt;
}

}  // namespace ambrel
