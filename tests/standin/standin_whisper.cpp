// Stand-in for libwhisper: the real exported functions with the real binary
// interface, driven by a script in the "model" file instead of a network, plus
// the inspection functions of standin_inspect.h. Needs libggml-base,
// libggml-cpu and libggml loaded first.
//
// Model file format: a Whisper model's layout (the 4 magic bytes 0x67676d6c
// little-endian, the header, the mel filters, the vocabulary, the tensors) whose
// first vocabulary token is the script, text lines; blank lines and lines starting
// with '#' are ignored:
//   segment <t0> <t1> <hex>   one result segment, times in 10 ms ticks, text as
//                             raw bytes in hex ("-" empty text, "null" a null
//                             text pointer); bytes need not be valid UTF-8
//   progress <p> <p> ...      one step per value: sleep, abort checks, progress
//   delay_ms <n>              sleep before each step
//   load_ms <n>               sleep while the model loads
//   return <n>                result of a run that is not aborted (segments
//                             are kept only when it is 0)
//   gpu_fails                 context creation fails whenever use_gpu is set
//   ignores_abort             a run asks the abort callback but finishes anyway,
//                             as a run does that saw the abort too late
// Any other file, or an unknown line, is not a model: creation returns null.
//
// whisper_full: for every step (one step when there are none) sleeps, asks the
// abort callback on the calling thread and again from a second thread, then
// reports progress on the calling thread. An abort returns -6 with no segments.
//
// Tokens (absent from the "wordless" variant): each segment's text is cut before
// every blank, and punctuation ending a piece (".,!?;:") becomes a token of its
// own, so " Hello world." is " Hello", " world", ".". Text token k of n in a
// segment has the id 1000 + k, the probability 0.9, 0.8 or 0.7 for k % 3 = 0, 1
// or 2, and the k-th n-th of the segment's time; a timestamp token at the
// segment's start comes before them and one at its end after them. Without
// token_timestamps every token's t0 and t1 are -1, as the library leaves them. A
// null text has no tokens.

#include "standin_export.h"
#include "standin_inspect.h"
#include "standin_whisper_abi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" int64_t ggml_time_us(void);
extern "C" int ggml_cpu_has_avx(void);
extern "C" size_t ggml_backend_dev_count(void);

namespace {

constexpr uint32_t MODEL_MAGIC = 0x67676d6c;
// What whisper_full returns after an abort. Being non-zero, it also keeps the result empty,
// because segments are filled in only for status 0.
constexpr int ABORTED = -6;
// The multilingual vocabulary's end of text and its first timestamp, <|0.00|>.
constexpr whisper_token EOT = 50257;
// Each id above this one stands for two ticks (20 ms) more: tick 100 is 50364 + 100 / 2 = 50414,
// and an odd tick rounds down to the even one before it.
constexpr whisper_token TIMESTAMP_0 = 50364;
// Indexed by k % 3 in tokens_of, so the divisor there and the number of entries here must change
// together.
constexpr float PROBABILITIES[] = {0.9f, 0.8f, 0.7f};

// One token of a result. The text is owned here and whisper_full_get_token_text hands out a
// pointer into it, so it lives as long as the segment that holds it.
struct Token {
    std::string text;
    whisper_token_data data{};
};

// Serves both as a scripted segment and as a result. read_script leaves tokens empty; whisper_full
// copies the scripted segments and fills tokens in the copies.
struct Segment {
    int64_t t0 = 0;
    int64_t t1 = 0;
    // Kept apart from an empty text: with this set the text getter answers a null pointer and
    // there are no tokens, while an empty text gives "" and still has its two timestamp tokens.
    bool null_text = false;
    std::string text;
    std::vector<Token> tokens;  // made by a run
};

// What read_script makes of a model file. The initial values are those of a script without the
// matching lines: a run that takes one step, does not sleep, returns 0 and yields no segments.
struct Script {
    std::vector<Segment> segments;
    std::vector<int> progress;
    int delay_ms = 0;
    int load_ms = 0;
    int result = 0;
    bool gpu_fails = false;
    bool ignores_abort = false;
};

}  // namespace

// The languages the stand-in knows; one it is not told it "detects" as "de".
constexpr const char* LANGUAGES[] = {"en", "de", "fr", "es"};

// Defined at global scope, not in the unnamed namespace, because the exported functions take this
// very type. The script stays unchanged after creation, while result and language are overwritten
// by each run.
struct whisper_context {
    Script script;
    std::vector<Segment> result;
    std::string language;  // the last run's
    // Atomic because the point is to notice overlapping whisper_full calls on one context, which
    // may come from different threads.
    std::atomic<int> in_flight{0};
};

namespace {

// A full-parameter record with its texts copied at call time.
struct FullRecord {
    // A plain copy, so its pointers are still the caller's. Their addresses can be compared later,
    // but the texts behind them may be gone once the call returns; read those from the copies
    // below.
    whisper_full_params params{};
    std::optional<std::string> suppress_regex, initial_prompt, language, vad_model_path;
};

// Everything the inspection functions report, shared by all contexts of this library. Each access
// needs the mutex, since the library's functions may be called from several threads.
struct State {
    std::mutex mutex;
    std::optional<FullRecord> last_full;
    std::optional<whisper_context_params> last_context;
    std::map<std::string, int> counts;
    std::vector<float> last_samples;
    // Kept only so that a test can compare addresses; the buffer belongs to the caller of
    // whisper_full and is not read through this pointer afterwards.
    const void* last_samples_pointer = nullptr;
    int open_contexts = 0;
    // The peak of in_flight over all contexts, not a sum: two contexts running one call each leave
    // it at 1, two overlapping calls on the same context raise it to 2.
    int max_concurrent = 0;
    bool default_use_gpu = true;
};

State& state()
{
    // Made on first use, which C++ guarantees to happen once even when threads race for it.
    static State s;
    return s;
}

// Takes the state mutex itself. The mutex is not recursive, so a caller that already holds it must
// not call this; hence the exported functions count first and lock afterwards.
void count(const char* what)
{
    std::lock_guard lock(state().mutex);
    ++state().counts[what];
}

// Keeps a null pointer apart from an empty text, so that set_string can report is_null correctly.
std::optional<std::string> copy_text(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// Appends one byte for each pair of digits: "4869" adds the two bytes of "Hi". An odd number of
// digits is refused before anything is appended.
bool parse_hex(const std::string& hex, std::string& out)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return false;
        out.push_back(static_cast<char>(value));
    }
    return true;
}

// Reads the whole script up front, so a run never touches the file. An empty optional means "not a
// model", which whisper_init_from_file_with_params turns into a null context.
std::optional<Script> read_script(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    unsigned char magic[4] = {};
    if (!file.read(reinterpret_cast<char*>(magic), 4))
        return std::nullopt;
    // Assembled byte by byte, so the result does not depend on the machine's byte order: the
    // file's bytes 6c 6d 67 67 give 0x67676d6c. The last byte is widened to unsigned first, as
    // shifting a value of 0x80 or more by 24 would not fit an int.
    const uint32_t found = magic[0] | magic[1] << 8 | magic[2] << 16 | uint32_t(magic[3]) << 24;
    if (found != MODEL_MAGIC)
        return std::nullopt;
    // Past the header's eleven fields and the filters to the first token.
    const auto read_i32 = [&file](int32_t& value) {
        unsigned char raw[4] = {};
        if (!file.read(reinterpret_cast<char*>(raw), 4))
            return false;
        value = int32_t(uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24);
        return true;
    };
    int32_t mels = 0;
    int32_t bins = 0;
    int32_t tokens = 0;
    int32_t length = 0;
    // The conditions must stay in this order, as each read starts where the one before it stopped.
    // The first seek lands on byte 48, after the magic and the header. The filter size is computed
    // in streamoff to avoid overflowing 32 bits: 80 by 201 filters skip 64320 bytes. Seeking
    // beyond the end shows up as a failure of the next read. The limit of 1 MiB keeps a damaged
    // length from causing a huge allocation.
    if (!file.seekg(4 + 11 * 4) || !read_i32(mels) || !read_i32(bins) || mels < 0 || bins < 0
        || !file.seekg(std::streamoff(mels) * bins * 4, std::ios::cur) || !read_i32(tokens) || tokens < 1
        || !read_i32(length) || length < 0 || length > (1 << 20))
        return std::nullopt;
    std::string text(std::size_t(length), '\0');
    if (!file.read(text.data(), length))
        return std::nullopt;
    std::istringstream lines(text);

    Script script;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        // A blank line yields no keyword, and the short circuit then skips the look at its first
        // character.
        if (!(words >> keyword) || keyword[0] == '#')
            continue;
        if (keyword == "segment") {
            Segment segment;
            std::string hex;
            if (!(words >> segment.t0 >> segment.t1 >> hex))
                return std::nullopt;
            // The words "null" and "-" are told apart before any hex is parsed; both leave the
            // text empty, but only "null" sets the flag.
            if (hex == "null")
                segment.null_text = true;
            else if (hex != "-" && !parse_hex(hex, segment.text))
                return std::nullopt;
            script.segments.push_back(segment);
        } else if (keyword == "progress") {
            // Values are appended, so several progress lines add up to one list of steps. The loop
            // ends at the end of the line or at the first word that is not a number.
            for (int value; words >> value;)
                script.progress.push_back(value);
        } else if (keyword == "delay_ms") {
            if (!(words >> script.delay_ms))
                return std::nullopt;
        } else if (keyword == "load_ms") {
            if (!(words >> script.load_ms))
                return std::nullopt;
        } else if (keyword == "return") {
            if (!(words >> script.result))
                return std::nullopt;
        } else if (keyword == "gpu_fails") {
            script.gpu_fails = true;
        } else if (keyword == "ignores_abort") {
            script.ignores_abort = true;
        } else {
            // A misspelt keyword makes the model fail to load, so a mistake in a script shows up
            // as a null context and not as a silently different run.
            return std::nullopt;
        }
    }
    return script;
}

bool punctuation(char c)
{
    // strchr also finds the terminating zero of its string, so without the first test a zero byte
    // in a text, which hex can spell, would count as punctuation.
    return c != '\0' && std::strchr(".,!?;:", c) != nullptr;
}

// The segment's text as tokens (see the comment at the top).
std::vector<Token> tokens_of(const Segment& segment, bool timed)
{
    std::vector<std::string> pieces;
    const std::string& text = segment.text;
    for (std::size_t begin = 0; begin < text.size();) {
        // Searching from begin + 1 leaves a leading blank with the word after it and makes each
        // piece at least one character long, so the loop always advances.
        const std::size_t blank = text.find(' ', begin + 1);
        const std::string piece = text.substr(begin, blank == std::string::npos ? std::string::npos : blank - begin);
        begin += piece.size();
        std::size_t cut = piece.size();
        // Walks back over all closing punctuation, so "wait..." becomes "wait" and "..." and not
        // three separate dots.
        while (cut > 0 && punctuation(piece[cut - 1]))
            --cut;
        // Without this case a piece such as "..." would give an empty word, and " ..." a word made
        // of a lone blank. Both stay whole, as does a single blank.
        if (cut == 0 || (cut == 1 && piece[0] == ' ')) {  // punctuation alone
            pieces.push_back(piece);
            continue;
        }
        pieces.push_back(piece.substr(0, cut));
        if (cut < piece.size())
            pieces.push_back(piece.substr(cut));
    }
    // Makes the timestamp token for tick t. The id carries the time even in an untimed run; only
    // t0 and t1 fall back to -1 then.
    const auto stamp = [&](int64_t t) {
        Token token;
        token.text = "[_TT_" + std::to_string(t) + "]";
        token.data.id = TIMESTAMP_0 + static_cast<whisper_token>(t / 2);
        token.data.tid = token.data.id;
        token.data.p = 1.0f;
        token.data.t0 = timed ? t : -1;
        token.data.t1 = timed ? t : -1;
        token.data.t_dtw = -1;
        return token;
    };
    std::vector<Token> tokens;
    if (segment.null_text)
        return tokens;
    tokens.push_back(stamp(segment.t0));
    // An empty text has no pieces, so n is 0, the loop below does not run and its division by n is
    // never reached; just the start and end stamps come out.
    const int64_t n = static_cast<int64_t>(pieces.size());
    for (int64_t k = 0; k < n; ++k) {
        Token token;
        token.text = pieces[std::size_t(k)];
        token.data.id = 1000 + static_cast<whisper_token>(k);
        token.data.tid = TIMESTAMP_0;
        token.data.p = PROBABILITIES[k % 3];
        // Multiplying before dividing keeps the shares even, and one token's end is computed
        // exactly like the next one's start, so there are no gaps. Three pieces in a segment from
        // 0 to 100 get 0 to 33, 33 to 66 and 66 to 100.
        token.data.t0 = timed ? segment.t0 + (segment.t1 - segment.t0) * k / n : -1;
        token.data.t1 = timed ? segment.t0 + (segment.t1 - segment.t0) * (k + 1) / n : -1;
        token.data.t_dtw = -1;
        tokens.push_back(token);
    }
    tokens.push_back(stamp(segment.t1));
    return tokens;
}

// Defaults differ from what the application must write, so a member it forgets
// keeps a value the tests can tell apart; callbacks included.
void default_new_segment(whisper_context*, whisper_state*, int, void*) { count("default_callback"); }
void default_progress(whisper_context*, whisper_state*, int, void*) { count("default_callback"); }
bool default_encoder_begin(whisper_context*, whisper_state*, void*)
{
    count("default_callback");
    return true;
}
// Answers false so that a run still holding this default finishes normally; the mistake shows in
// the "default_callback" count. ask_abort calls it twice per step, so one step leaves that count
// at 2 or more.
bool default_abort(void*)
{
    count("default_callback");
    return false;
}
void default_logits_filter(whisper_context*, whisper_state*, const whisper_token_data*, int, float*,
                           void*)
{
    count("default_callback");
}
// Static storage, so the address stays valid after the record is returned and a test can recognise
// it in prompt_tokens.
const whisper_token default_prompt_tokens[] = {50361, 50362};
// Only its address matters: it marks a user data pointer that was left at its default.
int default_user_data;

// Touches no shared state, so it may be called with or without the mutex. The texts are string
// literals and the other pointers refer to globals, so the returned record owns nothing.
whisper_full_params make_default_full(enum whisper_sampling_strategy strategy)
{
    whisper_full_params p{};
    p.strategy = strategy;
    p.n_threads = 4;
    p.n_max_text_ctx = 16384;
    p.offset_ms = 0;
    p.duration_ms = 0;
    p.translate = true;
    p.no_context = false;
    p.no_timestamps = false;
    p.single_segment = true;
    p.print_special = false;
    p.print_progress = true;
    p.print_realtime = true;
    p.print_timestamps = true;
    p.token_timestamps = false;
    p.thold_pt = 0.01f;
    p.thold_ptsum = 0.01f;
    p.max_len = 0;
    p.split_on_word = false;
    p.max_tokens = 0;
    p.debug_mode = false;
    p.audio_ctx = 0;
    p.tdrz_enable = false;
    p.suppress_regex = "standin-suppress";
    p.initial_prompt = "standin default prompt";
    p.carry_initial_prompt = true;
    p.prompt_tokens = default_prompt_tokens;
    // Must equal the length of default_prompt_tokens.
    p.prompt_n_tokens = 2;
    p.language = "en";
    p.detect_language = true;
    p.suppress_blank = true;
    p.suppress_nst = false;
    p.temperature = 0.0f;
    p.max_initial_ts = 1.0f;
    p.length_penalty = -1.0f;
    p.temperature_inc = 0.2f;
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    p.no_speech_thold = 0.6f;
    p.greedy.best_of = 5;
    p.beam_search.beam_size = 7;
    p.beam_search.patience = -1.0f;
    p.new_segment_callback = default_new_segment;
    p.new_segment_callback_user_data = &default_user_data;
    p.progress_callback = default_progress;
    p.progress_callback_user_data = &default_user_data;
    p.encoder_begin_callback = default_encoder_begin;
    p.encoder_begin_callback_user_data = &default_user_data;
    p.abort_callback = default_abort;
    p.abort_callback_user_data = &default_user_data;
    p.logits_filter_callback = default_logits_filter;
    p.logits_filter_callback_user_data = &default_user_data;
    p.grammar_rules = nullptr;
    p.n_grammar_rules = 0;
    p.i_start_rule = 0;
    p.grammar_penalty = 100.0f;
    p.vad = false;
    p.vad_model_path = "standin-vad.bin";
    p.vad_params = {0.5f, 250, 100, 30.0f, 30, 0.1f};
    return p;
}

// Reads default_use_gpu from the shared state without locking, so the caller must hold the mutex;
// both callers do.
whisper_context_params make_default_context()
{
    whisper_context_params p{};
    p.use_gpu = state().default_use_gpu;
    p.flash_attn = true;
    p.gpu_device = 3;
    p.dtw_token_timestamps = false;
    p.dtw_aheads_preset = 0;
    p.dtw_n_top = -1;
    p.dtw_aheads = {0, nullptr};
    p.dtw_mem_size = size_t(1) << 27;
    return p;
}

void set_int(standin_value* out, long long v)
{
    out->kind = STANDIN_INT;
    out->i = v;
}
void set_real(standin_value* out, double v)
{
    out->kind = STANDIN_REAL;
    out->f = v;
}
void set_pointer(standin_value* out, const void* v)
{
    out->kind = STANDIN_POINTER;
    out->p = v;
}
// Copies at most 511 bytes and always terminates the text. For a null value s is empty as well, so
// a reader has to look at is_null to tell the two apart.
void set_string(standin_value* out, const std::optional<std::string>& v)
{
    out->kind = STANDIN_STRING;
    out->is_null = !v;
    std::snprintf(out->s, sizeof out->s, "%s", v ? v->c_str() : "");
}

// Looks a member up by name through a chain of comparisons and returns 1 at the first match. A new
// member of the record needs a line here, or tests get 0 for it.
int full_member(const FullRecord& r, const std::string& n, standin_value* out)
{
    const whisper_full_params& p = r.params;
// These macros rely on the names n and out of the function around them and return from it.
// context_member uses them too, which is why they are undefined only at its end.
#define INT_MEMBER(key, expr)   if (n == key) { set_int(out, (expr)); return 1; }
#define REAL_MEMBER(key, expr)  if (n == key) { set_real(out, (expr)); return 1; }
// The cast takes function pointers as well as data pointers, so callbacks can be compared by
// address like the rest.
#define PTR_MEMBER(key, expr)   if (n == key) { set_pointer(out, reinterpret_cast<const void*>(expr)); return 1; }
#define TEXT_MEMBER(key, expr)  if (n == key) { set_string(out, (expr)); return 1; }
    // Text members are taken from r, whose copies outlive the call; all others come from p.
    INT_MEMBER("strategy", p.strategy)
    INT_MEMBER("n_threads", p.n_threads)
    INT_MEMBER("n_max_text_ctx", p.n_max_text_ctx)
    INT_MEMBER("offset_ms", p.offset_ms)
    INT_MEMBER("duration_ms", p.duration_ms)
    INT_MEMBER("translate", p.translate)
    INT_MEMBER("no_context", p.no_context)
    INT_MEMBER("no_timestamps", p.no_timestamps)
    INT_MEMBER("single_segment", p.single_segment)
    INT_MEMBER("print_special", p.print_special)
    INT_MEMBER("print_progress", p.print_progress)
    INT_MEMBER("print_realtime", p.print_realtime)
    INT_MEMBER("print_timestamps", p.print_timestamps)
    INT_MEMBER("token_timestamps", p.token_timestamps)
    REAL_MEMBER("thold_pt", p.thold_pt)
    REAL_MEMBER("thold_ptsum", p.thold_ptsum)
    INT_MEMBER("max_len", p.max_len)
    INT_MEMBER("split_on_word", p.split_on_word)
    INT_MEMBER("max_tokens", p.max_tokens)
    INT_MEMBER("debug_mode", p.debug_mode)
    INT_MEMBER("audio_ctx", p.audio_ctx)
    INT_MEMBER("tdrz_enable", p.tdrz_enable)
    TEXT_MEMBER("suppress_regex", r.suppress_regex)
    TEXT_MEMBER("initial_prompt", r.initial_prompt)
    INT_MEMBER("carry_initial_prompt", p.carry_initial_prompt)
    PTR_MEMBER("prompt_tokens", p.prompt_tokens)
    INT_MEMBER("prompt_n_tokens", p.prompt_n_tokens)
    TEXT_MEMBER("language", r.language)
    INT_MEMBER("detect_language", p.detect_language)
    INT_MEMBER("suppress_blank", p.suppress_blank)
    INT_MEMBER("suppress_nst", p.suppress_nst)
    REAL_MEMBER("temperature", p.temperature)
    REAL_MEMBER("max_initial_ts", p.max_initial_ts)
    REAL_MEMBER("length_penalty", p.length_penalty)
    REAL_MEMBER("temperature_inc", p.temperature_inc)
    REAL_MEMBER("entropy_thold", p.entropy_thold)
    REAL_MEMBER("logprob_thold", p.logprob_thold)
    REAL_MEMBER("no_speech_thold", p.no_speech_thold)
    INT_MEMBER("greedy_best_of", p.greedy.best_of)
    INT_MEMBER("beam_search_beam_size", p.beam_search.beam_size)
    REAL_MEMBER("beam_search_patience", p.beam_search.patience)
    PTR_MEMBER("new_segment_callback", p.new_segment_callback)
    PTR_MEMBER("new_segment_callback_user_data", p.new_segment_callback_user_data)
    PTR_MEMBER("progress_callback", p.progress_callback)
    PTR_MEMBER("progress_callback_user_data", p.progress_callback_user_data)
    PTR_MEMBER("encoder_begin_callback", p.encoder_begin_callback)
    PTR_MEMBER("encoder_begin_callback_user_data", p.encoder_begin_callback_user_data)
    PTR_MEMBER("abort_callback", p.abort_callback)
    PTR_MEMBER("abort_callback_user_data", p.abort_callback_user_data)
    PTR_MEMBER("logits_filter_callback", p.logits_filter_callback)
    PTR_MEMBER("logits_filter_callback_user_data", p.logits_filter_callback_user_data)
    PTR_MEMBER("grammar_rules", p.grammar_rules)
    INT_MEMBER("n_grammar_rules", static_cast<long long>(p.n_grammar_rules))
    INT_MEMBER("i_start_rule", static_cast<long long>(p.i_start_rule))
    REAL_MEMBER("grammar_penalty", p.grammar_penalty)
    INT_MEMBER("vad", p.vad)
    TEXT_MEMBER("vad_model_path", r.vad_model_path)
    REAL_MEMBER("vad_params_threshold", p.vad_params.threshold)
    INT_MEMBER("vad_params_min_speech_duration_ms", p.vad_params.min_speech_duration_ms)
    INT_MEMBER("vad_params_min_silence_duration_ms", p.vad_params.min_silence_duration_ms)
    REAL_MEMBER("vad_params_max_speech_duration_s", p.vad_params.max_speech_duration_s)
    INT_MEMBER("vad_params_speech_pad_ms", p.vad_params.speech_pad_ms)
    REAL_MEMBER("vad_params_samples_overlap", p.vad_params.samples_overlap)
    return 0;
}

int context_member(const whisper_context_params& p, const std::string& n, standin_value* out)
{
    INT_MEMBER("use_gpu", p.use_gpu)
    INT_MEMBER("flash_attn", p.flash_attn)
    INT_MEMBER("gpu_device", p.gpu_device)
    INT_MEMBER("dtw_token_timestamps", p.dtw_token_timestamps)
    INT_MEMBER("dtw_aheads_preset", p.dtw_aheads_preset)
    INT_MEMBER("dtw_n_top", p.dtw_n_top)
    INT_MEMBER("dtw_aheads_n_heads", static_cast<long long>(p.dtw_aheads.n_heads))
    PTR_MEMBER("dtw_aheads_heads", p.dtw_aheads.heads)
    INT_MEMBER("dtw_mem_size", static_cast<long long>(p.dtw_mem_size))
    return 0;
#undef INT_MEMBER
#undef REAL_MEMBER
#undef PTR_MEMBER
#undef TEXT_MEMBER
}

// Has to run while the caller's strings are still alive, that is, during whisper_full itself.
FullRecord record_of(const whisper_full_params& p)
{
    FullRecord r;
    r.params = p;
    r.suppress_regex = copy_text(p.suppress_regex);
    r.initial_prompt = copy_text(p.initial_prompt);
    r.language = copy_text(p.language);
    r.vad_model_path = copy_text(p.vad_model_path);
    return r;
}

// Asks on both threads even when the first answer is already yes, so one call adds 2 to "abort"
// and 1 to "abort_other_thread". Without a callback nothing is counted and no thread is started.
bool ask_abort(const whisper_full_params& p)
{
    if (!p.abort_callback)
        return false;
    count("abort");
    bool stop = p.abort_callback(p.abort_callback_user_data);
    bool stop_elsewhere = false;
    std::thread other([&] {
        count("abort");
        count("abort_other_thread");
        stop_elsewhere = p.abort_callback(p.abort_callback_user_data);
    });
    // The join orders the other thread's write to stop_elsewhere before the read below, so that
    // flag needs no atomic, and it keeps the captured locals alive long enough.
    other.join();
    return stop || stop_elsewhere;
}

}  // namespace

// Counting comes before locking because count takes the same mutex.
STANDIN_API struct whisper_context_params whisper_context_default_params(void)
{
    count("context_default_params");
    std::lock_guard lock(state().mutex);
    return make_default_context();
}

STANDIN_API struct whisper_full_params whisper_full_default_params(
    enum whisper_sampling_strategy strategy)
{
    count("full_default_params");
    return make_default_full(strategy);
}

namespace {
// Separate from State and not guarded by its mutex, so standin_reset leaves an installed log
// callback in place.
void (*log_callback)(int, const char*, void*) = nullptr;
void* log_user_data = nullptr;

// As the real library: to the callback when one is set, else to standard error;
// a line may come in pieces, the later ones at level 5 (continuation).
void say(int level, const char* text)
{
    if (log_callback)
        log_callback(level, text, log_user_data);
    else
        std::fputs(text, stderr);
}
}  // namespace

extern "C" void standin_ggml_log(int level, const char* text);

// Covers only this library's messages; those of ggml follow ggml_log_set, so capturing both takes
// both calls.
STANDIN_API void whisper_log_set(void (*callback)(int, const char*, void*), void* user_data)
{
    log_callback = callback;
    log_user_data = user_data;
}

// Logs, records the parameters, then tries to load. Because the record and the counters are
// written before anything can fail, tests can inspect an attempt that returned null. On success
// the caller owns the context and gives it back with whisper_free.
STANDIN_API struct whisper_context* whisper_init_from_file_with_params(
    const char* path_model, struct whisper_context_params params)
{
    count("init");
    say(2, "whisper_init_from_file_with_params_no_state: loading model from '");
    // Level 5 continues the line begun at level 2: the three calls form one message, and a
    // callback receives them as three pieces.
    say(5, path_model ? path_model : "");
    say(5, "'\n");
    say(3, "whisper_init_with_params_no_state: a stand-in warning\n");
    standin_ggml_log(2, "ggml: stand-in backend ready\n");
    if (params.use_gpu)
        count("init_gpu");
    {
        // The inner block frees the mutex before the file is read and the load delay slept, so
        // other threads can go on using the library meanwhile.
        std::lock_guard lock(state().mutex);
        state().last_context = params;
    }
    // Touch the ggml libraries as the real library does, so its links are used.
    if (ggml_time_us() < 0 || ggml_backend_dev_count() == 0 || ggml_cpu_has_avx() < 0)
        return nullptr;
    std::optional<Script> script = path_model ? read_script(path_model) : std::nullopt;
    // Checked before the delay, so a failing creation returns without waiting for load_ms.
    if (!script || (script->gpu_fails && params.use_gpu))
        return nullptr;
    if (script->load_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(script->load_ms));
    auto* ctx = new whisper_context;
    ctx->script = std::move(*script);
    std::lock_guard lock(state().mutex);
    // Only contexts really handed out are counted, which lets whisper_free bring the number back
    // to 0.
    ++state().open_contexts;
    return ctx;
}

// A null context raises the "free" counter but leaves the number of open contexts alone.
STANDIN_API void whisper_free(struct whisper_context* ctx)
{
    count("free");
    if (!ctx)
        return;
    delete ctx;
    std::lock_guard lock(state().mutex);
    --state().open_contexts;
}

#ifndef STANDIN_NO_RESET_TIMINGS
STANDIN_API void whisper_reset_timings(struct whisper_context* ctx)
{
    // Calls with a null context are not counted.
    if (ctx)
        count("reset_timings");
}
#endif

// Plays the script once: record the arguments, walk the steps, then publish the segments. The
// mutex is held only around the bookkeeping at both ends. Callbacks run without it, as they may
// lead back to count, which would otherwise deadlock.
STANDIN_API int whisper_full(struct whisper_context* ctx, struct whisper_full_params params,
                             const float* samples, int n_samples)
{
    count("full");
    const auto entered = std::chrono::steady_clock::now();
    // The increment returns the new value, so a call that overlaps another on this context sees 2.
    const int running = ++ctx->in_flight;
    {
        std::lock_guard lock(state().mutex);
        state().max_concurrent = std::max(state().max_concurrent, running);
        state().last_full = record_of(params);
        // Reading every sample lets the sanitizers see a buffer that is too short.
        state().last_samples.assign(samples, samples + std::max(n_samples, 0));
        state().last_samples_pointer = samples;
    }
    // Cleared before the steps, so a run that is aborted or returns non-zero leaves no segments of
    // an earlier run behind.
    ctx->result.clear();

    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> steps = ctx->script.progress;
    const bool report = !steps.empty();
    // The placeholder step gives a script without progress values one sleep and one round of abort
    // checks; report keeps its 0 from reaching the progress callback.
    if (!report)
        steps.push_back(0);
    int status = ctx->script.result;
    for (int step : steps) {
        if (ctx->script.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ctx->script.delay_ms));
        // Asked before progress is reported: with steps 10, 50 and 100 and an abort during the
        // second, the callback has seen only 10. With ignores_abort the callback is still asked,
        // and only its answer is dropped.
        if (ask_abort(params) && !ctx->script.ignores_abort) {
            status = ABORTED;
            break;
        }
        if (report && params.progress_callback) {
            count("progress");
            if (std::this_thread::get_id() != caller)
                count("progress_other_thread");
            params.progress_callback(ctx, nullptr, step, params.progress_callback_user_data);
        }
    }
    // A null, empty or "auto" language means the caller left the choice open. The detect_language
    // member is not consulted.
    const bool told = params.language && *params.language && std::strcmp(params.language, "auto") != 0;
    ctx->language = told ? params.language : "de";
    if (status == 0) {
        // A copy, because the replacements below change the texts and the script must keep its
        // placeholders for the next run.
        ctx->result = ctx->script.segments;
        // A scripted text may echo what this run was given.
        const auto fill = [](std::string& text, const std::string& name, const std::string& value) {
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        };
        for (Segment& segment : ctx->result) {
            fill(segment.text, "{prompt}", params.initial_prompt ? params.initial_prompt : "");
            fill(segment.text, "{samples}", std::to_string(n_samples));
            // Filled with what the caller asked for, not with the detected language: under "auto"
            // it becomes empty although the context's language is then "de".
            fill(segment.text, "{language}", told ? params.language : "");
            // Must follow the replacements, since the token boundaries depend on the final text.
            segment.tokens = tokens_of(segment, params.token_timestamps);
        }
    }
    --ctx->in_flight;
    const auto spent = std::chrono::steady_clock::now() - entered;
    std::lock_guard lock(state().mutex);
    // Added directly and not through count, which adds only 1 and would lock the mutex already
    // held here. The time includes the scripted delays and the callbacks.
    state().counts["full_us"] +=
        static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
    return status;
}

// The id is the position in LANGUAGES: "en" is 0 and "de" is 1. A language outside the table gives
// -1, as does a context that has not run yet.
STANDIN_API int whisper_full_lang_id(struct whisper_context* ctx)
{
    for (int id = 0; id < int(std::size(LANGUAGES)); ++id)
        if (ctx->language == LANGUAGES[id])
            return id;
    return -1;
}

STANDIN_API const char* whisper_lang_str(int id)
{
    return id >= 0 && id < int(std::size(LANGUAGES)) ? LANGUAGES[id] : nullptr;
}

STANDIN_API int whisper_full_n_segments(struct whisper_context* ctx)
{
    return static_cast<int>(ctx->result.size());
}

// An index out of range gives 0, which looks the same as a segment starting at 0;
// whisper_full_n_segments tells them apart.
STANDIN_API int64_t whisper_full_get_segment_t0(struct whisper_context* ctx, int i_segment)
{
    return i_segment >= 0 && size_t(i_segment) < ctx->result.size() ? ctx->result[i_segment].t0 : 0;
}

STANDIN_API int64_t whisper_full_get_segment_t1(struct whisper_context* ctx, int i_segment)
{
    return i_segment >= 0 && size_t(i_segment) < ctx->result.size() ? ctx->result[i_segment].t1 : 0;
}

// The pointer belongs to the context and is good until its next whisper_full or whisper_free. Null
// means either an index out of range or a scripted "null" text.
STANDIN_API const char* whisper_full_get_segment_text(struct whisper_context* ctx, int i_segment)
{
    if (i_segment < 0 || size_t(i_segment) >= ctx->result.size())
        return nullptr;
    const Segment& segment = ctx->result[i_segment];
    return segment.null_text ? nullptr : segment.text.c_str();
}

#ifndef STANDIN_NO_TOKENS
STANDIN_API int whisper_full_n_tokens(struct whisper_context* ctx, int i_segment)
{
    return i_segment >= 0 && size_t(i_segment) < ctx->result.size()
               ? static_cast<int>(ctx->result[i_segment].tokens.size())
               : 0;
}

namespace {
// Checks both indexes for the two token getters. The pointer leads into the context's result, so
// the next run on it invalidates it.
const Token* token_at(whisper_context* ctx, int i_segment, int i_token)
{
    if (i_segment < 0 || size_t(i_segment) >= ctx->result.size())
        return nullptr;
    const std::vector<Token>& tokens = ctx->result[i_segment].tokens;
    return i_token >= 0 && size_t(i_token) < tokens.size() ? &tokens[i_token] : nullptr;
}
}  // namespace

// Returned by value, so an index out of range cannot answer null; it yields a record of zeros
// instead.
STANDIN_API whisper_token_data whisper_full_get_token_data(struct whisper_context* ctx, int i_segment, int i_token)
{
    const Token* token = token_at(ctx, i_segment, i_token);
    return token ? token->data : whisper_token_data{};
}

STANDIN_API const char* whisper_full_get_token_text(struct whisper_context* ctx, int i_segment, int i_token)
{
    const Token* token = token_at(ctx, i_segment, i_token);
    return token ? token->text.c_str() : nullptr;
}

// Lies between the text ids, which start at 1000, and the timestamp ids from 50364 on, so
// comparing an id with it separates text from timestamps.
STANDIN_API whisper_token whisper_token_eot(struct whisper_context*)
{
    return EOT;
}
#endif

#ifndef STANDIN_NO_VERSION
STANDIN_API const char* whisper_version(void)
{
    return STANDIN_VERSION;
}
#endif

// ---- Inspection, for the tests only ----

STANDIN_API int standin_full_param(int which, const char* name, struct standin_value* out)
{
    *out = standin_value{};
    // Built afresh for each question and independent of the shared state, so no lock is taken on
    // this path.
    if (which == STANDIN_DEFAULTS)
        return full_member(record_of(make_default_full(WHISPER_SAMPLING_GREEDY)), name, out);
    std::lock_guard lock(state().mutex);
    return state().last_full ? full_member(*state().last_full, name, out) : 0;
}

STANDIN_API int standin_context_param(int which, const char* name, struct standin_value* out)
{
    *out = standin_value{};
    // Locked before both branches, because make_default_context reads the shared default too.
    std::lock_guard lock(state().mutex);
    if (which == STANDIN_DEFAULTS)
        return context_member(make_default_context(), name, out);
    return state().last_context ? context_member(*state().last_context, name, out) : 0;
}

STANDIN_API int standin_open_contexts(void)
{
    std::lock_guard lock(state().mutex);
    return state().open_contexts;
}

STANDIN_API int standin_max_concurrent_full(void)
{
    std::lock_guard lock(state().mutex);
    return state().max_concurrent;
}

STANDIN_API int standin_count(const char* what)
{
    std::lock_guard lock(state().mutex);
    // Looked up with find, as operator[] would add an entry for each name asked about. A name
    // never counted reads as 0.
    const auto it = state().counts.find(what);
    return it == state().counts.end() ? 0 : it->second;
}

STANDIN_API int standin_last_samples(float* out, int capacity, const void** data)
{
    std::lock_guard lock(state().mutex);
    const std::vector<float>& s = state().last_samples;
    // The smaller of the two sizes is copied, and a negative capacity counts as 0. The full count
    // is returned either way, so a caller may ask with capacity 0 first and then supply a large
    // enough buffer.
    std::copy_n(s.begin(), std::min<size_t>(s.size(), std::max(capacity, 0)), out);
    if (data)
        *data = state().last_samples_pointer;
    return static_cast<int>(s.size());
}

STANDIN_API void standin_set_default_use_gpu(int use_gpu)
{
    std::lock_guard lock(state().mutex);
    state().default_use_gpu = use_gpu != 0;
}

// Leaves open_contexts alone: contexts still alive will be freed later, and each of those calls
// subtracts 1, so starting again from 0 would take the number below zero.
STANDIN_API void standin_reset(void)
{
    std::lock_guard lock(state().mutex);
    State& s = state();
    s.last_full.reset();
    s.last_context.reset();
    s.counts.clear();
    s.last_samples.clear();
    s.last_samples_pointer = nullptr;
    s.max_concurrent = 0;
    s.default_use_gpu = true;
}

// The voice detector: it hears speech in the whole input, so every transcription
// reaches the recogniser as it would without detection. One whose model's type
// names "tones" hears speech only where the input is not near silence (a 10 ms
// frame peaking above 0.01), with the real one's merging of short gaps, dropping
// of short bursts and padding: scripted tones are speech, digital silence is
// none. A model whose type names "refuse" is refused, as the real library
// refuses a model it cannot load.
struct whisper_vad_context {
    int n_threads = 0;
    bool hears_tones = false;
};
struct whisper_vad_segments {
    // Begin and end of each stretch of speech. At 160 samples per 10 ms frame, one frame is one
    // centisecond, so frame numbers serve directly as times.
    std::vector<std::pair<float, float>> spans;  // centiseconds
};
struct whisper_vad_context_params {
    int n_threads;
    bool use_gpu;
    int gpu_device;
};

STANDIN_API whisper_vad_context_params whisper_vad_default_context_params(void)
{
    return {4, false, 0};
}

// The same six values that make_default_full puts into vad_params.
STANDIN_API whisper_vad_params whisper_vad_default_params(void)
{
    return {0.5f, 250, 100, 30.0f, 30, 0.1f};
}

STANDIN_API whisper_vad_context* whisper_vad_init_from_file_with_params(const char* path, whisper_vad_context_params params)
{
    count("vad_init");
    std::ifstream file(path ? path : "", std::ios::binary);
    std::string head(64, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 64 bytes is accepted, as only reading nothing at all counts as failure.
    // The marker words must lie wholly within those first 64 bytes, and "refuse" wins over
    // "tones".
    if (!file.gcount() || head.find("refuse") != std::string::npos)
        return nullptr;
    return new whisper_vad_context{params.n_threads, head.find("tones") != std::string::npos};
}

// Finds loud frames, joins those with short gaps, then drops short stretches and pads the others.
// Of the parameters only the minimum silence, minimum speech and padding have an effect; loudness
// is judged by a fixed limit. The caller frees the result, which is non-null even without speech.
STANDIN_API whisper_vad_segments* whisper_vad_segments_from_samples(whisper_vad_context* context,
                                                                    whisper_vad_params params, const float* samples,
                                                                    int n_samples)
{
    count("vad_detect");
    auto* result = new whisper_vad_segments;
    if (!context->hears_tones) {
        // One span over everything: 16000 samples give 0 to 100 centiseconds. Empty input gives no
        // span at all.
        if (n_samples > 0)
            result->spans.emplace_back(0.0f, float(n_samples) / 160.0f);
        return result;
    }
    constexpr int frame = 160;
    // Rounds up, so 161 samples make two frames; the sample loop stops at n_samples to keep the
    // short last frame inside the buffer.
    const int frames = (n_samples + frame - 1) / frame;
    std::vector<std::pair<int, int>> found;  // frames
    for (int f = 0; f < frames; ++f) {
        float peak = 0;
        for (int i = f * frame; i < std::min(n_samples, (f + 1) * frame); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        if (peak <= 0.01f)
            continue;
        // The stored end is exclusive, so the difference is the number of quiet frames between.
        // With a minimum silence of 100 ms, 9 quiet frames (90 ms) are bridged and 10 start a new
        // stretch. A directly following frame has a gap of 0 and extends the current one.
        if (!found.empty() && (f - found.back().second) * 10 < params.min_silence_duration_ms)
            found.back().second = f + 1;
        else
            found.emplace_back(f, f + 1);
    }
    const float pad = float(params.speech_pad_ms) / 10.0f;
    const float total = float(n_samples) / 160.0f;
    for (const auto& [begin, end] : found) {
        // Applied after joining and before padding, so bridged gaps count towards the length but
        // padding does not. With a minimum of 250 ms, 24 frames are dropped and 25 kept.
        if ((end - begin) * 10 < params.min_speech_duration_ms)
            continue;
        // Padding is cut off at both ends of the input. With 30 ms of it, frames 50 to 100 become
        // 47 to 103 centiseconds, and a stretch beginning at frame 1 starts at 0.
        result->spans.emplace_back(std::max(0.0f, float(begin) - pad), std::min(total, float(end) + pad));
    }
    return result;
}

STANDIN_API int whisper_vad_segments_n_segments(whisper_vad_segments* segments)
{
    return int(segments->spans.size());
}

// The index must be below whisper_vad_segments_n_segments and not negative; unlike the
// whisper_full getters, this one has no fallback value.
STANDIN_API float whisper_vad_segments_get_segment_t0(whisper_vad_segments* segments, int i)
{
    return segments->spans[std::size_t(i)].first;
}

STANDIN_API float whisper_vad_segments_get_segment_t1(whisper_vad_segments* segments, int i)
{
    return segments->spans[std::size_t(i)].second;
}

// The spans hold plain numbers and nothing of the detector, so segments and their context can be
// freed in either order.
STANDIN_API void whisper_vad_free_segments(whisper_vad_segments* segments)
{
    delete segments;
}

STANDIN_API void whisper_vad_free(whisper_vad_context* context)
{
    delete context;
}
