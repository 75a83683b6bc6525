#include "support/parakeet_model_writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <qfloat16.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace ambrel::test {

namespace {

// Inside a unity build this file shares a translation unit with the Whisper writer.
namespace parakeet_file {

// File layout, all little-endian, in the order parakeet_model_load reads it:
//   u32 magic 0x67676d6c ("ggml")
//   15 x i32: n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
//             n_mels, ftype, n_fft, subsampling_factor, n_subsampling_channels,
//             n_conv_kernel, n_pred_dim, n_pred_layers, n_tdt_durations, n_max_tokens
//   mel filters: i32 n_mels, i32 n_fft / 2 + 1, then that many f32 (non-negative)
//   window: i32 n_fft, n_fft f32
//   TDT durations: n_tdt_durations u32
//   vocabulary: i32 count, then for each piece u32 length and its bytes
//   tensors up to the end of the file, in any order, each: i32 n_dims,
//   i32 name length, i32 type, n_dims x i32 extents (innermost first), the name,
//   the data. The loader checks every name, shape and size against the header.

constexpr quint32 kMagic = 0x67676d6c;
constexpr qint32 kTypeF32 = 0;
constexpr qint32 kTypeF16 = 1;
constexpr qint32 kTypeQ8_0 = 8;
constexpr qint32 kTypeI32 = 26;
constexpr int kQ8Block = 32;  // values per q8_0 block: an f16 scale, then 32 int8
// ggml's quantiser stores the quantisation version in the thousands of ftype.
constexpr qint32 kQuantVersion = 2;
constexpr int kSampleRate = 16000;

// xoshiro256**: fast enough to fill 600 million weights in seconds, unoptimised.
class Xoshiro {
public:
    explicit Xoshiro(quint32 seed)
    {
        quint64 z = seed;
        for (quint64& s : s_) {  // splitmix64 spreads the seed over the state
            z += 0x9e3779b97f4a7c15ULL;
            quint64 x = z;
            x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
            x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
            s = x ^ (x >> 31);
        }
    }
    quint64 next()
    {
        const quint64 result = rotl(s_[1] * 5, 7) * 9;
        const quint64 t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    // Uniform in [-1, 1).
    float symmetric() { return static_cast<float>(static_cast<qint64>(next() >> 11) * 0x1.0p-52 - 1.0); }

private:
    static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
    quint64 s_[4] = {};
};

// Values spread uniformly around `centre` with standard deviation `deviation`:
// uniform rather than normal keeps every value bounded, and q8_0 stores it exactly.
struct Fill {
    float centre;
    float deviation;
};

enum class Storage { Matrix, PredictionMatrix, Plain, Count };

struct Tensor {
    QByteArray name;
    std::vector<int> extents;  // innermost first: a matrix of `out` rows of `in` values is {in, out}
    Storage storage;
    Fill fill;
};

class ModelOutput {
public:
    explicit ModelOutput(QFile& file) : file_(file) { buffer_.reserve(kFlushBytes + 4096); }

    void i32(qint32 v) { raw(qToLittleEndian(v)); }
    void u32(quint32 v) { raw(qToLittleEndian(v)); }
    void f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f16(float v)
    {
        const qfloat16 half(v);
        quint16 bits;
        std::memcpy(&bits, &half, 2);
        raw(qToLittleEndian(bits));
    }
    void bytes(const char* data, qsizetype size)
    {
        buffer_.append(data, size);
        if (buffer_.size() >= kFlushBytes)
            flush();
    }
    void flush()
    {
        ok_ = ok_ && file_.write(buffer_) == buffer_.size();
        buffer_.clear();
    }
    bool ok() const { return ok_; }

private:
    static constexpr qsizetype kFlushBytes = 4 << 20;
    template <typename T>
    void raw(T v)
    {
        bytes(reinterpret_cast<const char*>(&v), sizeof v);
    }

    QFile& file_;
    QByteArray buffer_;
    bool ok_ = true;
};

class ModelWriter {
public:
    ModelWriter(const ParakeetModelShape& shape, ModelOutput& out)
        : shape_(shape), out_(out), random_(shape.seed)
    {
        switch (shape.weights) {
        case ParakeetWeights::F32:
            matrix_type_ = kTypeF32;
            break;
        case ParakeetWeights::F16:
            matrix_type_ = kTypeF16;
            break;
        case ParakeetWeights::Q8_0:
            matrix_type_ = kTypeQ8_0;
            break;
        }
        // The loader keeps the prediction and joint matrices f32 when their width
        // is not whole blocks.
        prediction_type_ = matrix_type_ == kTypeQ8_0 && shape.n_pred_dim % kQ8Block != 0 ? kTypeF32 : matrix_type_;
    }

    void header()
    {
        const ParakeetModelShape& s = shape_;
        const qint32 ftype = matrix_type_ == kTypeQ8_0 ? kQuantVersion * 1000 + 7 : matrix_type_;
        out_.u32(kMagic);
        for (qint32 v : {s.n_vocab, s.n_audio_ctx, s.n_audio_state, s.n_audio_head, s.n_audio_layer, s.n_mels, ftype,
                         s.n_fft, s.subsampling_factor, s.n_subsampling_channels, s.n_conv_kernel, s.n_pred_dim,
                         s.n_pred_layers, s.n_tdt_durations, s.n_max_tokens})
            out_.i32(v);
        _mel_filters();
        _window();
        for (int d = 0; d < s.n_tdt_durations; ++d)
            out_.u32(static_cast<quint32>(d));
        _vocabulary();
    }

    void tensors()
    {
        for (const Tensor& t : _tensor_list())
            _tensor(t);
        out_.flush();
    }

private:
    // Triangles on the mel scale over 0-8 kHz, of unit area.
    void _mel_filters()
    {
        const int bins = shape_.n_fft / 2 + 1;
        const auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
        const auto hz = [](double m) { return 700 * (std::pow(10, m / 2595) - 1); };
        const double top = kSampleRate / 2.0;
        std::vector<double> edges(shape_.n_mels + 2);
        for (int i = 0; i < shape_.n_mels + 2; ++i)
            edges[i] = hz(mel(top) * i / (shape_.n_mels + 1));
        out_.i32(shape_.n_mels);
        out_.i32(bins);
        for (int m = 0; m < shape_.n_mels; ++m) {
            for (int k = 0; k < bins; ++k) {
                const double f = bins > 1 ? k * top / (bins - 1) : 0;
                const double rise = (f - edges[m]) / (edges[m + 1] - edges[m]);
                const double fall = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
                const double weight = std::max(0.0, std::min(rise, fall));
                out_.f32(static_cast<float>(weight * 2 / (edges[m + 2] - edges[m])));
            }
        }
    }

    void _window()
    {
        out_.i32(shape_.n_fft);
        for (int i = 0; i < shape_.n_fft; ++i)
            out_.f32(static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / shape_.n_fft)));
    }

    // SentencePiece-like: "<unk>", then pieces of one to three syllables, every
    // other one starting a word with "▁", so decoded tokens join into words.
    void _vocabulary()
    {
        static const char consonants[] = "bdfghklmnprstvwz";
        static const char vowels[] = "aeiou";
        out_.i32(shape_.n_vocab);
        for (int id = 0; id < shape_.n_vocab; ++id) {
            QByteArray piece;
            if (id == 0) {
                piece = "<unk>";
            } else {
                const int n = id - 1;
                if (n % 2 == 0)
                    piece = "\xE2\x96\x81";
                int k = n / 2;
                do {
                    piece += consonants[k % 80 / 5];
                    piece += vowels[k % 5];
                    k /= 80;
                } while (k > 0);
            }
            out_.u32(static_cast<quint32>(piece.size()));
            out_.bytes(piece.constData(), piece.size());
        }
    }

    std::vector<Tensor> _tensor_list() const
    {
        const ParakeetModelShape& s = shape_;
        const int n = s.n_audio_state;
        const int ch = s.n_subsampling_channels;
        const int pre = s.n_mels / s.subsampling_factor * ch;
        const int dec = s.n_pred_dim;
        const auto spread = [](int fan_in) { return Fill{0.0f, 1.0f / std::sqrt(float(fan_in))}; };
        const Fill small{0.0f, 0.1f};
        const Fill unit{1.0f, 0.1f};

        std::vector<Tensor> t;
        t.push_back({"encoder.pre_encode.out.weight", {pre, n}, Storage::Matrix, spread(pre)});
        t.push_back({"encoder.pre_encode.out.bias", {n}, Storage::Plain, small});
        // Depthwise-separable subsampling: 3x3 kernels, then 1x1 ones across channels.
        t.push_back({"encoder.pre_encode.conv.0.weight", {3, 3, 1, ch}, Storage::Plain, spread(9)});
        t.push_back({"encoder.pre_encode.conv.2.weight", {3, 3, 1, ch}, Storage::Plain, spread(9)});
        t.push_back({"encoder.pre_encode.conv.3.weight", {1, 1, ch, ch}, Storage::Plain, spread(ch)});
        t.push_back({"encoder.pre_encode.conv.5.weight", {3, 3, 1, ch}, Storage::Plain, spread(9)});
        t.push_back({"encoder.pre_encode.conv.6.weight", {1, 1, ch, ch}, Storage::Plain, spread(ch)});
        for (const char* conv : {"0", "2", "3", "5", "6"})
            t.push_back({QByteArray("encoder.pre_encode.conv.") + conv + ".bias", {1, 1, ch, 1}, Storage::Plain, small});

        for (int l = 0; l < s.n_audio_layer; ++l) {
            const QByteArray p = "encoder.layers." + QByteArray::number(l) + '.';
            for (const char* ff : {"feed_forward1", "feed_forward2"}) {
                const QByteArray norm = p + "norm_" + ff;
                t.push_back({norm + ".weight", {n}, Storage::Plain, unit});
                t.push_back({norm + ".bias", {n}, Storage::Plain, small});
                t.push_back({p + ff + ".linear1.weight", {n, 4 * n}, Storage::Matrix, spread(n)});
                t.push_back({p + ff + ".linear2.weight", {4 * n, n}, Storage::Matrix, spread(4 * n)});
            }
            t.push_back({p + "norm_conv.weight", {n}, Storage::Plain, unit});
            t.push_back({p + "norm_conv.bias", {n}, Storage::Plain, small});
            t.push_back({p + "conv.pointwise_conv1.weight", {n, 2 * n}, Storage::Matrix, spread(n)});
            t.push_back({p + "conv.depthwise_conv.weight", {s.n_conv_kernel, n}, Storage::Plain, spread(s.n_conv_kernel)});
            t.push_back({p + "conv.batch_norm.weight", {n}, Storage::Plain, unit});
            t.push_back({p + "conv.batch_norm.bias", {n}, Storage::Plain, small});
            t.push_back({p + "conv.batch_norm.running_mean", {n}, Storage::Plain, small});
            // The normalisation divides by the square root of the variance.
            t.push_back({p + "conv.batch_norm.running_var", {n}, Storage::Plain, Fill{1.0f, 0.2f}});
            t.push_back({p + "conv.batch_norm.num_batches_tracked", {1}, Storage::Count, Fill{0.0f, 0.0f}});
            t.push_back({p + "conv.pointwise_conv2.weight", {n, n}, Storage::Matrix, spread(n)});
            t.push_back({p + "norm_self_att.weight", {n}, Storage::Plain, unit});
            t.push_back({p + "norm_self_att.bias", {n}, Storage::Plain, small});
            t.push_back({p + "self_attn.pos_bias_u", {n / s.n_audio_head, s.n_audio_head}, Storage::Plain, small});
            t.push_back({p + "self_attn.pos_bias_v", {n / s.n_audio_head, s.n_audio_head}, Storage::Plain, small});
            for (const char* m : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
                t.push_back({p + "self_attn." + m + ".weight", {n, n}, Storage::Matrix, spread(n)});
            t.push_back({p + "norm_out.weight", {n}, Storage::Plain, unit});
            t.push_back({p + "norm_out.bias", {n}, Storage::Plain, small});
        }

        // One more embedding row than pieces: the blank.
        t.push_back({"decoder.prediction.embed.weight", {dec, s.n_vocab + 1}, Storage::PredictionMatrix, Fill{0.0f, 1.0f}});
        for (int l = 0; l < s.n_pred_layers; ++l) {
            const QByteArray p = "decoder.prediction.dec_rnn.lstm.";
            const QByteArray layer = QByteArray::number(l);
            t.push_back({p + "weight_ih_l" + layer, {dec, 4 * dec}, Storage::PredictionMatrix, spread(dec)});
            t.push_back({p + "weight_hh_l" + layer, {dec, 4 * dec}, Storage::PredictionMatrix, spread(dec)});
            t.push_back({p + "bias_h_l" + layer, {4 * dec}, Storage::Plain, small});
        }
        t.push_back({"joint.pred.weight", {dec, dec}, Storage::PredictionMatrix, spread(dec)});
        t.push_back({"joint.pred.bias", {dec}, Storage::Plain, small});
        t.push_back({"joint.enc.weight", {n, dec}, Storage::Matrix, spread(n)});
        t.push_back({"joint.enc.bias", {dec}, Storage::Plain, small});
        // Logits for every piece, the blank, then the durations.
        const int joint_out = s.n_vocab + 1 + s.n_tdt_durations;
        t.push_back({"joint.joint_net.2.weight", {dec, joint_out}, Storage::PredictionMatrix, spread(dec)});
        t.push_back({"joint.joint_net.2.bias", {joint_out}, Storage::Plain, small});
        return t;
    }

    qint32 _type_of(Storage storage) const
    {
        switch (storage) {
        case Storage::Matrix:
            return matrix_type_;
        case Storage::PredictionMatrix:
            return prediction_type_;
        case Storage::Count:
            return kTypeI32;
        case Storage::Plain:
            break;
        }
        return kTypeF32;
    }

    void _tensor(const Tensor& t)
    {
        const qint32 type = _type_of(t.storage);
        qint64 count = 1;
        for (int e : t.extents)
            count *= e;
        out_.i32(static_cast<qint32>(t.extents.size()));
        out_.i32(static_cast<qint32>(t.name.size()));
        out_.i32(type);
        for (int e : t.extents)
            out_.i32(e);
        out_.bytes(t.name.constData(), t.name.size());

        // Uniform on [-a, a) has deviation a / sqrt(3).
        const float half_width = t.fill.deviation * std::numbers::sqrt3_v<float>;
        switch (type) {
        case kTypeQ8_0:
            _q8_0(count, half_width);
            break;
        case kTypeI32:
            for (qint64 i = 0; i < count; ++i)
                out_.i32(static_cast<qint32>(t.fill.centre));
            break;
        case kTypeF16:
            for (qint64 i = 0; i < count; ++i)
                out_.f16(t.fill.centre + half_width * random_.symmetric());
            break;
        default:
            for (qint64 i = 0; i < count; ++i)
                out_.f32(t.fill.centre + half_width * random_.symmetric());
            break;
        }
    }

    // Every matrix is centred on 0: random bytes are uniform int8 already, so each
    // block is its scale and four draws.
    void _q8_0(qint64 count, float half_width)
    {
        const qfloat16 scale(half_width / 128);
        quint16 scale_bits;
        std::memcpy(&scale_bits, &scale, 2);
        scale_bits = qToLittleEndian(scale_bits);
        char block[2 + kQ8Block];
        std::memcpy(block, &scale_bits, 2);
        for (qint64 b = 0; b < count / kQ8Block; ++b) {
            for (int i = 0; i < kQ8Block; i += 8) {
                const quint64 bits = random_.next();
                std::memcpy(block + 2 + i, &bits, 8);
            }
            out_.bytes(block, sizeof block);
        }
    }

    const ParakeetModelShape& shape_;
    ModelOutput& out_;
    Xoshiro random_;
    qint32 matrix_type_ = kTypeF32;
    qint32 prediction_type_ = kTypeF32;
};

QString check(const ParakeetModelShape& s)
{
    for (int v : {s.n_vocab, s.n_audio_ctx, s.n_audio_state, s.n_audio_head, s.n_audio_layer, s.n_mels, s.n_fft,
                  s.subsampling_factor, s.n_subsampling_channels, s.n_conv_kernel, s.n_pred_dim, s.n_pred_layers,
                  s.n_tdt_durations, s.n_max_tokens}) {
        if (v < 1)
            return QStringLiteral("every size must be at least 1");
    }
    if (s.n_audio_state % s.n_audio_head != 0)
        return QStringLiteral("n_audio_head must divide n_audio_state");
    if (s.n_mels < s.subsampling_factor)
        return QStringLiteral("n_mels must be at least subsampling_factor");
    if (s.weights == ParakeetWeights::Q8_0) {
        const int pre = s.n_mels / s.subsampling_factor * s.n_subsampling_channels;
        if (s.n_audio_state % kQ8Block != 0 || pre % kQ8Block != 0)
            return QStringLiteral("q8_0 needs n_audio_state and the subsampled width in whole blocks of %1")
                .arg(kQ8Block);
    }
    return {};
}

}  // namespace parakeet_file

}  // namespace

bool write_parakeet_model(const QString& path, const ParakeetModelShape& shape, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (const QString why = parakeet_file::check(shape); !why.isEmpty())
        return fail(why);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    parakeet_file::ModelOutput out(file);
    parakeet_file::ModelWriter writer(shape, out);
    writer.header();
    writer.tensors();
    if (!out.ok() || !file.flush())
        return fail(file.errorString());
    return true;
}

}  // namespace ambrel::test
