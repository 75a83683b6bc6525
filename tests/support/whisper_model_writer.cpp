#include "support/whisper_model_writer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <qfloat16.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace ambrel::test {

namespace {

// File layout, all little-endian, in the order whisper_model_load reads it:
//   u32 magic 0x67676d6c ("ggml")
//   11 x i32: n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
//             n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
//   mel filters: i32 n_mel, i32 n_fft, n_mel x n_fft f32
//   vocabulary: i32 count, then for each token u32 length and its bytes
//   tensors up to the end of the file, each: i32 n_dims, i32 name length, i32 type
//   (0 f32, 1 f16), n_dims x i32 extents (innermost first), the name, the data.
// With ftype 1 the matrices and convolution kernels are f16, everything else f32;
// the loader checks every tensor's name, shape and size against the hyper-parameters.

constexpr quint32 kMagic = 0x67676d6c;
constexpr qint32 kFtypeF16 = 1;
constexpr int kAudioCtx = 1500;  // 30 s of 10 ms mel frames, halved by the second convolution
constexpr int kMels = 80;
constexpr int kFftBins = 201;  // 400-point FFT at 16 kHz

// The multilingual tokenizer: the file holds its 50257 text tokens and the loader
// appends the special ones up to n_vocab, where 51865 means multilingual with 99
// languages (whisper.cpp's language order below).
constexpr int kFileTokens = 50257;
constexpr int kVocab = 51865;
constexpr int kEot = 50257;
constexpr int kSot = 50258;
constexpr int kFirstLanguage = 50259;
constexpr int kLanguages = 99;
constexpr int kPrevious = 50361;
constexpr int kNoTimestamps = 50363;  // the last of the specials after the languages
constexpr int kTimestamp0 = 50364;    // <|0.00|>, then one token per 20 ms
const char* const kLanguageCodes =
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no "
    "th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw "
    "gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl "
    "mg as tt haw ln ha ba jw su";

// The decoder. Random decoder weights leave the library's greedy decoding unsure of
// every token, so it falls back to sampling at rising temperatures: runs get long,
// and as the first decoder's random state carries over between runs, the text
// changes from one run to the next. So the decoder is built instead to follow a
// fixed grammar with near-certain steps,
//     <|0.00|> w1 w2 w3 <|2.00|> <|2.02|> w4 w5 w6 <|5.00|> <|endoftext|>
// which the library takes at temperature 0 as two segments. Which of 16 words fills
// each w slot is left to the input: the attentions carry the task, language and
// prompt tokens and the audio into the part of the state the words are read from.
//
// Logits are LN(h)·E, E the token embedding (also the output matrix), h the current
// token's embedding plus the position embedding plus the attention outputs. h's
// channels, in groups:
//   bias     LN puts a constant kBiasOut here, so E[v][bias]·kBiasOut is token v's
//            logit bias
//   balance  makes every embedding and attention output sum to 0, so LN's mean
//            subtraction removes nothing
//   anchor   a large constant from the position embedding: LN then divides every
//            state by nearly the same deviation, so the readout is linear in the rest
//   step     each grammar slot's code; LN weights of both signs make the product of
//            two codes kStepGain for neighbouring slots and 0 otherwise. With a bias
//            rising by kStepBias per slot, the next slot wins by 2·kStepBias over the
//            one before and by more over all others
//   context  random codes of the tokens that steer the words (task and language
//            tokens, every text token but the slot words); the self-attention reads
//            only these and attends almost only to such tokens
//   word     random codes of the slot words; both attentions write here and the
//            readout prefers the word whose code matches best
enum Slot { kContext, kStart, kWord1, kWord2, kWord3, kFirstEnd, kSecondStart, kWord4, kWord5, kWord6,
            kSecondEnd, kEnd, kSlots };
constexpr Slot kWordSlots[] = {kWord1, kWord2, kWord3, kWord4, kWord5, kWord6};
constexpr int kSlotWords = 16;
constexpr float kBiasOut = 100;
constexpr float kAnchor = 40;
constexpr int kAnchorChannels = 8;
constexpr int kStepChannels = 2 * (kSlots - 1);  // a pair per neighbouring slots
constexpr int kContextChannels = 16;             // the first one flags a context token
constexpr float kStepGain = 600;
constexpr float kStepBias = 50;
constexpr float kOffBias = -300;     // tokens outside the grammar
constexpr float kDetectedBonus = 100;  // lifts the language that detection answers
constexpr float kWordCode = 0.1f;    // small, so a word's own code hardly steers the next
constexpr float kWordGain = 20;      // spreads the words' logits: the best one mostly sure
constexpr float kFocus = 5.3f;       // self-attention scores context tokens about 5 higher
constexpr float kKeySpread = 0.1f;   // ... and nearly alike, so each counts about as much
constexpr float kSelfGain = 2;
constexpr float kCrossGain = 1;

constexpr int kBiasChannel = 0;
constexpr int kBalanceChannel = 1;
constexpr int kAnchorFirst = 2;
constexpr int kStepFirst = kAnchorFirst + kAnchorChannels;
constexpr int kContextFirst = kStepFirst + kStepChannels;
constexpr int kWordFirst = kContextFirst + kContextChannels;

int timestamp(qint64 ms) { return kTimestamp0 + static_cast<int>(ms / 20); }

int slot_word(int word_slot, int j) { return 300 + 61 * (kSlotWords * word_slot + j); }

// Pronounceable text for every ordinary token: 256 single bytes (so any prompt
// tokenizes), then " baba"-like words of two syllables, then of three.
QByteArray token_text(int id)
{
    if (id < 256)
        return QByteArray(1, static_cast<char>(id));
    static const char consonants[] = "bdfghklmnprstvwz";
    static const char vowels[] = "aeiou";
    int n = id - 256;
    const int syllables = n < 80 * 80 ? 2 : 3;
    if (syllables == 3)
        n -= 80 * 80;
    QByteArray text(" ");
    for (int i = 0; i < syllables; ++i, n /= 80) {
        text += consonants[n % 80 / 5];
        text += vowels[n % 5];
    }
    return text;
}

class Random {
public:
    explicit Random(quint32 seed) : engine_(seed) {}
    // Box-Muller on the fully specified engine, so every platform draws the same.
    float normal(float deviation = 1)
    {
        const double u1 = (engine_() + 1.0) / 4294967297.0;
        const double u2 = engine_() / 4294967296.0;
        return static_cast<float>(deviation * std::sqrt(-2 * std::log(u1))
                                  * std::cos(2 * std::numbers::pi * u2));
    }
    std::vector<float> normals(std::size_t count, float deviation)
    {
        std::vector<float> out(count);
        for (float& x : out)
            x = normal(deviation);
        return out;
    }

private:
    std::mt19937 engine_;
};

float to_half(float x) { return static_cast<float>(qfloat16(x)); }

class Output {
public:
    explicit Output(QFile& file) : file_(file) {}

    void i32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        buffer_.append(b, 4);
    }
    void bytes(const QByteArray& b) { buffer_ += b; }
    void f32(const std::vector<float>& values)
    {
        for (float v : values) {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            char b[4];
            qToLittleEndian(bits, b);
            buffer_.append(b, 4);
        }
    }
    void f16(const std::vector<float>& values)
    {
        for (float v : values) {
            const qfloat16 half(v);
            quint16 bits;
            std::memcpy(&bits, &half, 2);
            char b[2];
            qToLittleEndian(bits, b);
            buffer_.append(b, 2);
        }
    }
    // `extents` innermost first: a matrix of `out` rows of `in` values is {in, out}.
    void tensor(const QByteArray& name, std::initializer_list<int> extents, bool half,
                const std::vector<float>& data)
    {
        i32(static_cast<qint32>(extents.size()));
        i32(static_cast<qint32>(name.size()));
        i32(half ? 1 : 0);
        for (int e : extents)
            i32(e);
        bytes(name);
        half ? f16(data) : f32(data);
        flush();
    }
    void flush()
    {
        ok_ = ok_ && file_.write(buffer_) == buffer_.size();
        buffer_.clear();
    }
    bool ok() const { return ok_; }

private:
    QFile& file_;
    QByteArray buffer_;
    bool ok_ = true;
};

QByteArray layer_name(const char* pattern, int layer)
{
    return QByteArray(pattern).replace("%d", QByteArray::number(layer));
}

// Triangles on the mel scale over 0-8 kHz, of unit area like the usual filter bank.
std::vector<float> mel_filters()
{
    auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
    auto hz = [](double m) { return 700 * (std::pow(10, m / 2595) - 1); };
    std::vector<double> edges(kMels + 2);
    for (int i = 0; i < kMels + 2; ++i)
        edges[i] = hz(mel(8000) * i / (kMels + 1));
    std::vector<float> filters(kMels * kFftBins, 0.0f);
    for (int m = 0; m < kMels; ++m) {
        for (int k = 0; k < kFftBins; ++k) {
            const double f = k * 8000.0 / (kFftBins - 1);
            const double rise = (f - edges[m]) / (edges[m + 1] - edges[m]);
            const double fall = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
            const double weight = std::max(0.0, std::min(rise, fall));
            filters[m * kFftBins + k] = static_cast<float>(weight * 2 / (edges[m + 2] - edges[m]));
        }
    }
    return filters;
}

std::optional<Slot> slot_of(int token)
{
    for (int w = 0; w < 6; ++w) {
        for (int j = 0; j < kSlotWords; ++j) {
            if (token == slot_word(w, j))
                return kWordSlots[w];
        }
    }
    if (token == kTimestamp0)
        return kStart;
    if (token == timestamp(kTinyModelFirstEndMs))
        return kFirstEnd;
    if (token == timestamp(kTinyModelSecondStartMs))
        return kSecondStart;
    if (token == timestamp(kTinyModelSecondEndMs))
        return kSecondEnd;
    if (token == kEot)
        return kEnd;
    if (token >= kSot && token <= kNoTimestamps)
        return kContext;
    return std::nullopt;
}

// The token embedding, rounded to f16 as stored, each row summing to 0.
std::vector<float> token_embedding(int n_state, int detected_language, Random& random)
{
    std::vector<float> e(static_cast<std::size_t>(kVocab) * n_state, 0.0f);
    for (int v = 0; v < kVocab; ++v) {
        float* row = &e[static_cast<std::size_t>(v) * n_state];
        const std::optional<Slot> slot = slot_of(v);
        const bool is_word = slot && slot != kContext && v < kEot;
        // The start of text and the previous-text marker are in every run alike.
        const bool is_context = v < kEot ? !is_word : slot == kContext && v != kSot && v != kPrevious;

        float bias = slot && slot != kContext ? static_cast<int>(*slot) * kStepBias : kOffBias;
        if (v == kFirstLanguage + detected_language)
            bias += kDetectedBonus;
        row[kBiasChannel] = bias / kBiasOut;
        if (slot) {
            // Slot s and s+1 share the pair at kStepFirst + 2s: equal signs in the
            // first channel, opposite in the second.
            if (*slot + 1 < kSlots) {
                row[kStepFirst + 2 * *slot] = 1;
                row[kStepFirst + 2 * *slot + 1] = 1;
            }
            if (*slot > 0) {
                row[kStepFirst + 2 * (*slot - 1)] = 1;
                row[kStepFirst + 2 * (*slot - 1) + 1] = -1;
            }
        }
        if (is_context) {
            row[kContextFirst] = 1;
            for (int i = 1; i < kContextChannels; ++i)
                row[kContextFirst + i] = random.normal();
        }
        if (is_word) {
            for (int i = kWordFirst; i < n_state; ++i)
                row[i] = random.normal(kWordCode);
        }
        float sum = 0;
        for (int i = 0; i < n_state; ++i) {
            row[i] = to_half(row[i]);
            sum += row[i];
        }
        row[kBalanceChannel] = to_half(-sum);
    }
    return e;
}

// An attention output projection that writes random values into the word channels
// only, each column summing to 0 there.
std::vector<float> word_writer(int n_state, float gain, Random& random)
{
    std::vector<float> w(static_cast<std::size_t>(n_state) * n_state, 0.0f);
    const int words = n_state - kWordFirst;
    for (int c = 0; c < n_state; ++c) {
        float sum = 0;
        for (int r = kWordFirst; r < n_state; ++r) {
            w[r * n_state + c] = random.normal(gain / std::sqrt(float(n_state)));
            sum += w[r * n_state + c];
        }
        for (int r = kWordFirst; r < n_state; ++r)
            w[r * n_state + c] -= sum / words;
    }
    return w;
}

void write_encoder(Output& out, const TinyWhisperModel& m, Random& random)
{
    const int n = m.n_state;
    const auto zeros = [](std::size_t count) { return std::vector<float>(count, 0.0f); };
    const auto ones = [](std::size_t count) { return std::vector<float>(count, 1.0f); };
    const float in_scale = 1 / std::sqrt(float(n));

    out.tensor("encoder.positional_embedding", {n, kAudioCtx}, false,
               random.normals(std::size_t(n) * kAudioCtx, 0.1f));
    out.tensor("encoder.conv1.weight", {3, kMels, n}, true,
               random.normals(std::size_t(3) * kMels * n, 1 / std::sqrt(3.0f * kMels)));
    out.tensor("encoder.conv1.bias", {1, n}, false, zeros(n));
    out.tensor("encoder.conv2.weight", {3, n, n}, true,
               random.normals(std::size_t(3) * n * n, 1 / std::sqrt(3.0f * n)));
    out.tensor("encoder.conv2.bias", {1, n}, false, zeros(n));
    for (int l = 0; l < m.n_audio_layer; ++l) {
        const auto name = [l](const char* p) { return layer_name(p, l); };
        out.tensor(name("encoder.blocks.%d.attn_ln.weight"), {n}, false, ones(n));
        out.tensor(name("encoder.blocks.%d.attn_ln.bias"), {n}, false, zeros(n));
        for (const char* p : {"encoder.blocks.%d.attn.query.weight", "encoder.blocks.%d.attn.key.weight",
                              "encoder.blocks.%d.attn.value.weight"})
            out.tensor(name(p), {n, n}, true, random.normals(std::size_t(n) * n, in_scale));
        out.tensor(name("encoder.blocks.%d.attn.query.bias"), {n}, false, zeros(n));
        out.tensor(name("encoder.blocks.%d.attn.value.bias"), {n}, false, zeros(n));
        out.tensor(name("encoder.blocks.%d.attn.out.weight"), {n, n}, true,
                   random.normals(std::size_t(n) * n, in_scale / 2));
        out.tensor(name("encoder.blocks.%d.attn.out.bias"), {n}, false, zeros(n));
        out.tensor(name("encoder.blocks.%d.mlp_ln.weight"), {n}, false, ones(n));
        out.tensor(name("encoder.blocks.%d.mlp_ln.bias"), {n}, false, zeros(n));
        out.tensor(name("encoder.blocks.%d.mlp.0.weight"), {n, 4 * n}, true,
                   random.normals(std::size_t(4) * n * n, in_scale));
        out.tensor(name("encoder.blocks.%d.mlp.0.bias"), {4 * n}, false, zeros(4 * n));
        out.tensor(name("encoder.blocks.%d.mlp.2.weight"), {4 * n, n}, true,
                   random.normals(std::size_t(4) * n * n, in_scale / 4));
        out.tensor(name("encoder.blocks.%d.mlp.2.bias"), {n}, false, zeros(n));
    }
    out.tensor("encoder.ln_post.weight", {n}, false, ones(n));
    out.tensor("encoder.ln_post.bias", {n}, false, zeros(n));
}

void write_decoder(Output& out, const TinyWhisperModel& m, int detected_language, Random& random)
{
    const int n = m.n_state;
    const int head = n / m.n_head;
    const std::size_t square = std::size_t(n) * n;
    const auto zeros = [](std::size_t count) { return std::vector<float>(count, 0.0f); };
    // LN divides by the anchor's deviation; these weights undo that where a channel
    // should pass through at its own size.
    const float deviation = kAnchor * std::sqrt(float(kAnchorChannels) / n);

    std::vector<float> position(std::size_t(m.n_text_ctx) * n, 0.0f);
    for (int p = 0; p < m.n_text_ctx; ++p) {
        for (int i = 0; i < kAnchorChannels; ++i)
            position[std::size_t(p) * n + kAnchorFirst + i] = i % 2 ? -kAnchor : kAnchor;
    }
    out.tensor("decoder.positional_embedding", {n, m.n_text_ctx}, false, position);
    out.tensor("decoder.token_embedding.weight", {n, kVocab}, true,
               token_embedding(n, detected_language, random));

    std::vector<float> ln_w(n, 0.0f), ln_b(n, 0.0f);
    ln_b[kBiasChannel] = kBiasOut;
    for (int i = 0; i < kStepChannels; ++i)
        ln_w[kStepFirst + i] = (i % 2 ? -kStepGain : kStepGain) / 2 * deviation;
    for (int i = kWordFirst; i < n; ++i)
        ln_w[i] = kWordGain * deviation;
    out.tensor("decoder.ln.weight", {n}, false, ln_w);
    out.tensor("decoder.ln.bias", {n}, false, ln_b);

    for (int l = 0; l < m.n_text_layer; ++l) {
        const auto name = [l](const char* p) { return layer_name(p, l); };
        const bool active = l == 0;  // later layers pass the state through

        // Self-attention: reads the context codes; the query is a constant that
        // meets the context flag's key, so context tokens get nearly all the weight.
        std::vector<float> context_ln(n, 0.0f);
        for (int i = 0; i < kContextChannels; ++i)
            context_ln[kContextFirst + i] = deviation;
        std::vector<float> query_bias(n, 0.0f), key(square, 0.0f), value(square, 0.0f);
        for (int h = 0; h < m.n_head; ++h) {
            query_bias[h * head] = kFocus;
            key[std::size_t(h * head) * n + kContextFirst] = kFocus;
            for (int i = 1; i < kContextChannels; ++i)
                key[std::size_t(h * head) * n + kContextFirst + i] = random.normal(kKeySpread);
        }
        for (int r = 0; r < n; ++r) {
            for (int i = 1; i < kContextChannels; ++i)
                value[std::size_t(r) * n + kContextFirst + i] =
                    random.normal(1 / std::sqrt(float(kContextChannels)));
        }
        out.tensor(name("decoder.blocks.%d.attn_ln.weight"), {n}, false, context_ln);
        out.tensor(name("decoder.blocks.%d.attn_ln.bias"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.attn.query.weight"), {n, n}, true, zeros(square));
        out.tensor(name("decoder.blocks.%d.attn.query.bias"), {n}, false, query_bias);
        out.tensor(name("decoder.blocks.%d.attn.key.weight"), {n, n}, true, key);
        out.tensor(name("decoder.blocks.%d.attn.value.weight"), {n, n}, true, value);
        out.tensor(name("decoder.blocks.%d.attn.value.bias"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.attn.out.weight"), {n, n}, true,
                   active ? word_writer(n, kSelfGain, random) : zeros(square));
        out.tensor(name("decoder.blocks.%d.attn.out.bias"), {n}, false, zeros(n));

        // Cross-attention: a constant query over the audio, so what it adds depends
        // on the audio alone.
        out.tensor(name("decoder.blocks.%d.cross_attn_ln.weight"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.cross_attn_ln.bias"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.cross_attn.query.weight"), {n, n}, true, zeros(square));
        out.tensor(name("decoder.blocks.%d.cross_attn.query.bias"), {n}, false, random.normals(n, 0.5f));
        out.tensor(name("decoder.blocks.%d.cross_attn.key.weight"), {n, n}, true,
                   random.normals(square, 1 / std::sqrt(float(n))));
        out.tensor(name("decoder.blocks.%d.cross_attn.value.weight"), {n, n}, true,
                   random.normals(square, 1 / std::sqrt(float(n))));
        out.tensor(name("decoder.blocks.%d.cross_attn.value.bias"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.cross_attn.out.weight"), {n, n}, true,
                   active ? word_writer(n, kCrossGain, random) : zeros(square));
        out.tensor(name("decoder.blocks.%d.cross_attn.out.bias"), {n}, false, zeros(n));

        // No feed-forward part: it would only blur the codes.
        out.tensor(name("decoder.blocks.%d.mlp_ln.weight"), {n}, false, std::vector<float>(n, 1.0f));
        out.tensor(name("decoder.blocks.%d.mlp_ln.bias"), {n}, false, zeros(n));
        out.tensor(name("decoder.blocks.%d.mlp.0.weight"), {n, 4 * n}, true, zeros(4 * square));
        out.tensor(name("decoder.blocks.%d.mlp.0.bias"), {4 * n}, false, zeros(4 * n));
        out.tensor(name("decoder.blocks.%d.mlp.2.weight"), {4 * n, n}, true, zeros(4 * square));
        out.tensor(name("decoder.blocks.%d.mlp.2.bias"), {n}, false, zeros(n));
    }
}

QString check(const TinyWhisperModel& m, int language)
{
    if (m.n_state < 64)
        return QStringLiteral("n_state must be at least 64");
    if (m.n_head < 1 || m.n_state % m.n_head != 0)
        return QStringLiteral("n_head must divide n_state");
    if (m.n_audio_layer < 1 || m.n_text_layer < 1)
        return QStringLiteral("there must be at least one layer each");
    // Two-layer decoders with this vocabulary count as distilled models, which the
    // library forces to run without timestamps.
    if (m.n_text_layer == 2)
        return QStringLiteral("n_text_layer must not be 2");
    // A window decodes at most n_text_ctx / 2 - 4 tokens; the grammar takes 12.
    if (m.n_text_ctx < 32)
        return QStringLiteral("n_text_ctx must be at least 32");
    if (language < 0 || language >= kLanguages)
        return QStringLiteral("unknown language \"%1\"").arg(m.language);
    return {};
}

}  // namespace

bool write_whisper_model(const QString& path, const TinyWhisperModel& m, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const int language = QString::fromLatin1(kLanguageCodes).split(QLatin1Char(' ')).indexOf(m.language);
    if (const QString why = check(m, language); !why.isEmpty())
        return fail(why);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());

    Output out(file);
    out.i32(static_cast<qint32>(kMagic));
    for (int value : {kVocab, kAudioCtx, m.n_state, m.n_head, m.n_audio_layer, m.n_text_ctx, m.n_state,
                      m.n_head, m.n_text_layer, kMels, kFtypeF16})
        out.i32(value);
    out.i32(kMels);
    out.i32(kFftBins);
    out.f32(mel_filters());
    out.i32(kFileTokens);
    for (int id = 0; id < kFileTokens; ++id) {
        const QByteArray text = token_text(id);
        out.i32(static_cast<qint32>(text.size()));
        out.bytes(text);
    }
    out.flush();

    Random random(m.seed);
    write_encoder(out, m, random);
    write_decoder(out, m, language, random);
    if (!out.ok() || !file.flush())
        return fail(file.errorString());
    return true;
}

}  // namespace ambrel::test
