#include "native/whisper_context.h"
#include "native/whisper_cpp_runtime.h"
#include "native/whisper_runtime_error.h"
#include "support/whisper_error_text.h"
#include "support/standin_log_capture.h"
#include "utils/log_categories.h"
#include "support/standin_script.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ambrel;
using namespace ambrel::test;
using Record = StandinInspector::Record;

namespace {

// Test tables hold plain QStrings, so null stands for an absent argument. An empty but non-null
// text stays a present value: "" becomes an optional holding "", and the parameter table expects
// different results for the two.
std::optional<QString> optional_text(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// A tenth of a second at whisper's 16 kHz. The content has no bearing on the results, since the
// segments come from the script in the model file.
const std::vector<float> SILENCE(1600, 0.0f);

}  // namespace

// Qt Test runs each private slot as a test, except initTestCase, init and cleanup, which it calls
// around them, and the _data slots, which fill the table for the test of the same name.
class TestWhisperContext : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the inspectors go before the runtimes whose
    // libraries they look into, and the directory holding those libraries goes last. Keep this
    // order when adding members.
    QTemporaryDir tmp_;
    std::unique_ptr<WhisperCppRuntime> cpu_;   // a set without the CUDA backend
    std::unique_ptr<WhisperCppRuntime> cuda_;  // the same with libggml-cuda
    std::unique_ptr<StandinInspector> cpu_seen_;
    std::unique_ptr<StandinInspector> cuda_seen_;

    // The path depends on the name alone, so two scripts that must exist side by side need two
    // names.
    QString model(const QString& name, const Script& script = {})
    {
        const QString path = tmp_.filePath(QStringLiteral("records/") + name);
        write_model(path, script);
        return path;
    }

    // Opens on the runtime without CUDA. The caller owns the context and has to let go of it
    // before cleanup() counts the open ones; a local variable does, even when a failed check
    // returns early.
    std::unique_ptr<WhisperContext> open(const Script& script = {})
    {
        return cpu_->create_context(model(QStringLiteral("m.bin"), script));
    }

private slots:
    // Called once before the first test. If a check fails here, Qt Test runs none of the tests, so
    // they may rely on both runtimes being there.
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        install_standin_set(tmp_.filePath(QStringLiteral("cpu")));
        install_standin_set(tmp_.filePath(QStringLiteral("cuda")), true);
        // Each runtime is given just one directory to search, so it cannot pick up the other set
        // or a library installed on the machine.
        cpu_ = std::make_unique<WhisperCppRuntime>(QStringList{tmp_.filePath(QStringLiteral("cpu"))});
        cuda_ = std::make_unique<WhisperCppRuntime>(
            QStringList{tmp_.filePath(QStringLiteral("cuda"))});
        // The tests that count attempts and warnings depend on this difference between the two
        // sets, so it is confirmed before they run.
        QVERIFY(!cpu_->has_cuda());
        QVERIFY(cuda_->has_cuda());
        cpu_seen_ = std::make_unique<StandinInspector>(cpu_->lib());
        cuda_seen_ = std::make_unique<StandinInspector>(cuda_->lib());
    }

    // Called before each test and before each row of a table. The libraries stay loaded for the
    // whole run, so without the reset a check such as one "init" would also count the calls of
    // earlier tests.
    void init()
    {
        cpu_seen_->reset();
        cuda_seen_->reset();
    }

    // Called after each test and each row, when the test's local variables are already gone. A
    // context still counted here was leaked by the binding or kept by the test.
    void cleanup()
    {
        // Every test closes what it opened.
        QCOMPARE(cpu_seen_->open_contexts(), 0);
        QCOMPARE(cuda_seen_->open_contexts(), 0);
    }

    void create_context_writes_device_members_only()
    {
        // The default is set to the opposite of the expected value; with a default of 0, a binding
        // that never wrote the member would pass as well.
        cpu_seen_->set_default_use_gpu(true);  // the binding must turn it off
        auto ctx = open();
        QCOMPARE(cpu_seen_->context_int("use_gpu"), 0);
        QCOMPARE(cpu_seen_->context_int("gpu_device"), 0);
        // What was passed to init is compared with what the library itself gave as defaults, so
        // the test need not know the values and shows that these members were left alone.
        for (const char* name : {"flash_attn", "dtw_token_timestamps", "dtw_aheads_preset",
                                 "dtw_n_top", "dtw_aheads_n_heads", "dtw_mem_size"})
            QCOMPARE(cpu_seen_->context_int(name), cpu_seen_->context_int(name, Record::Defaults));
        QCOMPARE(cpu_seen_->count("init"), 1);

        // Defaults are asked for afresh at every creation.
        auto second = open();
        // One fetch for each of the two contexts; a binding that kept the first set of defaults
        // would show 1.
        QCOMPARE(cpu_seen_->count("context_default_params"), 2);
        // Both contexts are still held by local variables here, so neither has been freed.
        QCOMPARE(cpu_seen_->open_contexts(), 2);
    }

    // Covers both choices on a CUDA set: the GPU when nothing is said, and the CPU when the second
    // argument asks for it. Each part first sets the library's default to the wrong value.
    void create_context_uses_cuda_when_present()
    {
        cuda_seen_->set_default_use_gpu(false);  // the binding must turn it on
        LogCapture log;
        auto ctx = cuda_->create_context(model(QStringLiteral("m.bin")));
        QCOMPARE(cuda_seen_->context_int("use_gpu"), 1);
        QCOMPARE(cuda_seen_->context_int("gpu_device"), 0);
        QCOMPARE(cuda_seen_->count("init"), 1);
        QVERIFY(log.texts(QtWarningMsg).isEmpty());

        cuda_seen_->set_default_use_gpu(true);
        // The CPU is asked for here, not fallen back to, so there must be no warning and no second
        // attempt: the init count goes from 1 to 2, not to 3.
        auto cpu_ctx = cuda_->create_context(model(QStringLiteral("m.bin")), true);
        QCOMPARE(cuda_seen_->context_int("use_gpu"), 0);
        QCOMPARE(cuda_seen_->count("init"), 2);
        QVERIFY(log.texts(QtWarningMsg).isEmpty());
    }

    // The script makes initialisation fail on the GPU while the CPU still works. The binding has
    // to try again by itself, warn once and return a context the caller can use like any other.
    void create_context_retries_once_on_cpu()
    {
        Script script;
        script.gpu_fails = true;
        script.segments = {{0, 100, "ok"}};
        LogCapture log;
        auto ctx = cuda_->create_context(model(QStringLiteral("gpu-fails.bin"), script));
        QCOMPARE(log.texts(QtWarningMsg, lcWhisperRuntime()),
                 QStringList{"Failed to initialise CUDA whisper context, retrying on CPU"});
        // Two attempts, one of them on the GPU, leave one on the CPU. The use_gpu value checked
        // below is that of the last attempt.
        QCOMPARE(cuda_seen_->count("init"), 2);
        QCOMPARE(cuda_seen_->count("init_gpu"), 1);
        QCOMPARE(cuda_seen_->context_int("use_gpu"), 0);

        // A run that yields the scripted segment shows that the returned context is the working
        // one from the second attempt.
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        QCOMPARE(ctx->collect_segments().size(), 1);
    }

    // The set without CUDA tries once and warns of nothing. The CUDA set tries the GPU, warns,
    // then tries the CPU, hence 2 attempts and 1 warning, and the caller gets the same error text
    // in both cases.
    void create_context_failures_data()
    {
        QTest::addColumn<bool>("with_cuda");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("warnings");

        QTest::newRow("missing file") << false << QByteArray() << 1 << 0;
        QTest::newRow("not a model") << false << QByteArray("RIFF....WAVEfmt ") << 1 << 0;
        QTest::newRow("magic, bad script") << false << QByteArray("lmgg\nsegment x\n") << 1 << 0;
        QTest::newRow("missing file, CUDA") << true << QByteArray() << 2 << 1;
        QTest::newRow("not a model, CUDA") << true << QByteArray("ggml") << 2 << 1;
    }

    void create_context_failures()
    {
        QFETCH(bool, with_cuda);
        QFETCH(QByteArray, content);
        QFETCH(int, attempts);
        QFETCH(int, warnings);

        const QString path = tmp_.filePath(QStringLiteral("not-a-model.bin"));
        // All rows share this path. Without the removal, "missing file, CUDA" would find the file
        // left by "magic, bad script" and test something else. A failure to remove is ignored, as
        // the file may not exist yet.
        QFile::remove(path);
        if (!content.isEmpty()) {
            // The file object lives in this inner scope, so it is flushed and closed before the
            // runtime opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        WhisperCppRuntime& runtime = with_cuda ? *cuda_ : *cpu_;
        StandinInspector& seen = with_cuda ? *cuda_seen_ : *cpu_seen_;
        LogCapture log;
        QCOMPARE(error_of([&] { runtime.create_context(path); }),
                 QStringLiteral("Failed to initialise whisper context"));
        QCOMPARE(seen.count("init"), attempts);
        QCOMPARE(log.texts(QtWarningMsg).size(), warnings);
    }

    // Pairs the arguments of transcribe with what the library should receive. Thread counts are
    // held within 1 to 512: 0 and -3 become 1, 2 and 12 pass as they are, 100000 becomes 512.
    void transcribe_writes_the_parameter_table_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("language");  // null QString: absent
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("n_threads");
        // QByteArray() and QByteArray("") mean different things in these columns: no pointer, and
        // a pointer to an empty text.
        QTest::addColumn<QByteArray>("sent_language");  // null: null pointer
        QTest::addColumn<QByteArray>("sent_prompt");
        QTest::addColumn<bool>("carry");

        QTest::newRow("both absent") << 2 << false << QString() << QString() << 2 << QByteArray()
                                     << QByteArray() << false;
        // Empty texts are treated differently: an empty language is sent as a null pointer, an
        // empty prompt as an empty text. An empty prompt is not carried along, so carry is false
        // here.
        QTest::newRow("empty texts, no threads")
            << 0 << true << QStringLiteral("") << QStringLiteral("") << 1 << QByteArray()
            << QByteArray("") << false;
        // A prompt with content also turns carry_initial_prompt on. The umlauts show that the text
        // goes over as UTF-8.
        QTest::newRow("given texts, negative threads")
            << -3 << false << QStringLiteral("de") << QStringLiteral("Grüße, Ärger") << 1
            << QByteArray("de") << QStringLiteral("Grüße, Ärger").toUtf8() << true;
        QTest::newRow("many threads") << 12 << true << QStringLiteral("auto") << QString() << 12
                                      << QByteArray("auto") << QByteArray() << false;
        QTest::newRow("more threads than ggml can hold") << 100000 << false << QString() << QString() << 512
                                                         << QByteArray() << QByteArray() << false;
    }

    void transcribe_writes_the_parameter_table()
    {
        QFETCH(int, threads);
        QFETCH(bool, translate);
        QFETCH(QString, language);
        QFETCH(QString, prompt);
        QFETCH(int, n_threads);
        QFETCH(QByteArray, sent_language);
        QFETCH(QByteArray, sent_prompt);
        QFETCH(bool, carry);

        auto ctx = open();
        ctx->transcribe(PcmView::of(SILENCE), threads, translate, optional_text(language),
                        optional_text(prompt));
        const StandinInspector& seen = *cpu_seen_;

        QCOMPARE(seen.full_int("strategy"), 0);  // greedy
        QCOMPARE(seen.full_int("n_threads"), n_threads);
        QCOMPARE(seen.full_int("translate"), translate ? 1 : 0);
        QCOMPARE(seen.full_int("no_context"), 1);
        QCOMPARE(seen.full_int("single_segment"), 0);
        QCOMPARE(seen.full_int("print_progress"), 0);
        QCOMPARE(seen.full_int("print_realtime"), 0);
        QCOMPARE(seen.full_int("print_timestamps"), 0);
        QCOMPARE(seen.full_int("token_timestamps"), 1);  // for the words' times
        // Qt's == takes a null and an empty QByteArray as equal, so isNull() has to be asked
        // first; otherwise a null pointer and an empty text could not be told apart. If a text is
        // wanted, an absent one compares unequal and fails.
        const auto expect_text = [](const std::optional<QByteArray>& got, const QByteArray& want) {
            return want.isNull() ? !got.has_value() : got == want;
        };
        QVERIFY2(expect_text(seen.full_text("initial_prompt"), sent_prompt),
                 seen.full_text("initial_prompt").value_or("<null>").constData());
        QCOMPARE(seen.full_int("carry_initial_prompt"), carry ? 1 : 0);
        QVERIFY2(expect_text(seen.full_text("language"), sent_language),
                 seen.full_text("language").value_or("<null>").constData());
        QCOMPARE(seen.full_int("detect_language"), 0);
        QCOMPARE(seen.full_pointer("prompt_tokens"), nullptr);
        QCOMPARE(seen.full_int("prompt_n_tokens"), 0);
        // No observer and no abort check were given to this run, so no callback or user data
        // pointer may be set.
        for (const char* name : {"new_segment_callback", "new_segment_callback_user_data",
                                 "progress_callback", "progress_callback_user_data",
                                 "encoder_begin_callback", "encoder_begin_callback_user_data",
                                 "abort_callback", "abort_callback_user_data",
                                 "logits_filter_callback", "logits_filter_callback_user_data"})
            QVERIFY2(seen.full_pointer(name) == nullptr, name);

        // Everything else keeps the library's defaults, which also shows that
        // each member sits where the library expects it.
        for (const char* name : {"n_max_text_ctx", "offset_ms", "duration_ms", "no_timestamps",
                                 "print_special", "max_len", "split_on_word",
                                 "max_tokens", "debug_mode", "audio_ctx", "tdrz_enable",
                                 "suppress_blank", "suppress_nst", "greedy_best_of",
                                 "beam_search_beam_size", "n_grammar_rules", "i_start_rule", "vad",
                                 "vad_params_min_speech_duration_ms",
                                 "vad_params_min_silence_duration_ms", "vad_params_speech_pad_ms"})
            QVERIFY2(seen.full_int(name) == seen.full_int(name, Record::Defaults), name);
        // The reals are compared exactly, without a tolerance: a value left untouched since the
        // defaults were fetched keeps its bits.
        for (const char* name : {"thold_pt", "thold_ptsum", "temperature", "max_initial_ts",
                                 "length_penalty", "temperature_inc", "entropy_thold",
                                 "logprob_thold", "no_speech_thold", "beam_search_patience",
                                 "grammar_penalty", "vad_params_threshold",
                                 "vad_params_max_speech_duration_s", "vad_params_samples_overlap"})
            QVERIFY2(seen.full_real(name) == seen.full_real(name, Record::Defaults), name);
        QCOMPARE(seen.full_text("suppress_regex"), seen.full_text("suppress_regex", Record::Defaults));
        QCOMPARE(seen.full_text("vad_model_path"), seen.full_text("vad_model_path", Record::Defaults));
        QCOMPARE(seen.full_pointer("grammar_rules"), nullptr);

        QCOMPARE(seen.count("default_callback"), 0);
        QCOMPARE(seen.count("full_default_params"), 1);
        QCOMPARE(seen.count("reset_timings"), 1);
    }

    // Three runs on one context give three of each call, so neither the parameters nor the timings
    // are carried over from an earlier run.
    void transcribe_fetches_defaults_and_resets_timings_every_run()
    {
        auto ctx = open();
        for (int i = 0; i < 3; ++i)
            ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        QCOMPARE(cpu_seen_->count("full_default_params"), 3);
        QCOMPARE(cpu_seen_->count("reset_timings"), 3);
        QCOMPARE(cpu_seen_->count("full"), 3);
    }

    void transcribe_hands_over_samples()
    {
        auto ctx = open();
        std::vector<float> mono = {0.25f, -0.5f, 0.75f, 1.0f};
        const void* handed = nullptr;

        // Contiguous float32: passed by pointer, no copy.
        ctx->transcribe(PcmView::of(mono), 1, false, std::nullopt, std::nullopt);
        QCOMPARE(cpu_seen_->last_samples(&handed), QList<float>({0.25f, -0.5f, 0.75f, 1.0f}));
        // Both sides are plain const void pointers, so the addresses are compared: the library
        // read the caller's own buffer, which therefore has to live until transcribe returns.
        QCOMPARE(handed, static_cast<const void*>(mono.data()));

        // Every second sample of an interleaved buffer: copied into one block.
        std::vector<float> stereo = {0.1f, 9.0f, 0.2f, 9.0f, 0.3f, 9.0f};
        // The stride counts bytes, here 8 for two floats, and the length counts the samples
        // picked, so elements 0, 2 and 4 are read. The 9.0 values of the other channel would show
        // up if the stride were ignored.
        PcmView left{stereo.data(), 3, 2 * sizeof(float), PcmSampleType::Float32};
        ctx->transcribe(left, 1, false, std::nullopt, std::nullopt);
        QCOMPARE(cpu_seen_->last_samples(&handed), QList<float>({0.1f, 0.2f, 0.3f}));
        QVERIFY(handed != stereo.data());

        // Backwards through the buffer.
        PcmView reversed{&mono[3], 4, -static_cast<std::ptrdiff_t>(sizeof(float)),
                         PcmSampleType::Float32};
        // The view starts at element 3 and steps back 4 bytes each time, giving elements 3, 2, 1,
        // 0. sizeof is unsigned, so it is cast to a signed type before being negated.
        ctx->transcribe(reversed, 1, false, std::nullopt, std::nullopt);
        QCOMPARE(cpu_seen_->last_samples(), QList<float>({1.0f, 0.75f, -0.5f, 0.25f}));

        // Nothing to hear is still a run.
        ctx->transcribe(PcmView{}, 1, false, std::nullopt, std::nullopt);
        // The run before left four samples on record, so an empty list shows that the library was
        // called again, with none.
        QCOMPARE(cpu_seen_->last_samples(), QList<float>());
    }

    // The view of doubles can be built; it is transcribe that refuses it, and before the library
    // is called, as the count of 0 shows. Reading the doubles as floats would give noise, not an
    // error.
    void transcribe_refuses_float64()
    {
        auto ctx = open();
        const std::vector<double> samples(16, 0.0);
        QCOMPARE(error_of([&] {
                     ctx->transcribe(PcmView::of(samples), 1, false, std::nullopt, std::nullopt);
                 }),
                 QStringLiteral("PCM buffer must be float32"));
        QCOMPARE(cpu_seen_->count("full"), 0);
    }

    // The script has a segment as well as the failing code, so it is the return code that makes
    // transcribe throw, whatever the run produced. The code is part of the error text.
    void transcribe_reports_a_failed_run()
    {
        Script script;
        script.return_code = -3;
        script.segments = {{0, 10, "x"}};
        auto ctx = open(script);
        QCOMPARE(error_of([&] {
                     ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
                 }),
                 QStringLiteral("whisper_full exited with code -3"));
    }

    // close() can be repeated, while each other call on a closed context throws the same error and
    // does not reach the library with a freed pointer.
    void closed_context_refuses_everything_but_close()
    {
        Script script;
        script.segments = {{0, 10, "x"}};
        auto ctx = open(script);
        QCOMPARE(cpu_seen_->open_contexts(), 1);
        ctx->close();
        QCOMPARE(cpu_seen_->open_contexts(), 0);
        ctx->close();  // harmless
        QCOMPARE(cpu_seen_->count("free"), 1);

        const QString invalid = QStringLiteral("Whisper context is no longer valid");
        QCOMPARE(error_of([&] { ctx->ptr(); }), invalid);
        QCOMPARE(error_of([&] {
                     ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
                 }),
                 invalid);
        // Asking for results is refused too, not answered with an empty list, which would look
        // like a run that heard nothing.
        QCOMPARE(error_of([&] { ctx->collect_segments(); }), invalid);
        QCOMPARE(cpu_seen_->count("full"), 0);
        // Calls the destructor now, so that the free count can be read after it; it has to stay at
        // the 1 from close().
        ctx.reset();  // destroying a closed context frees nothing twice
        QCOMPARE(cpu_seen_->count("free"), 1);
    }

    void destruction_closes()
    {
        {
            // The inner scope ends the context's life before the counts are read.
            auto ctx = open();
            QVERIFY(ctx->ptr() != nullptr);
        }
        QCOMPARE(cpu_seen_->count("free"), 1);
        QCOMPARE(cpu_seen_->open_contexts(), 0);
    }

    // Bytes that do not form valid UTF-8 are dropped, not turned into replacement characters, and
    // the valid text around them is kept.
    void collect_segments_decodes_utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("null_text");
        QTest::addColumn<QString>("text");

        QTest::newRow("ascii") << QByteArray(" Hello world.") << false
                               << QStringLiteral(" Hello world.");
        QTest::newRow("multi-byte") << QStringLiteral("Grüße € 😀").toUtf8() << false
                                    << QStringLiteral("Grüße € 😀");
        // E2 announces three bytes and two are there, so both are dropped.
        QTest::newRow("cut at the end") << QByteArray("ab\xE2\x82") << false << QStringLiteral("ab");
        // The literal is split because a hex escape takes in as many hex digits as follow, and c
        // and d are hex digits. The stray byte row splits before b for the same reason.
        QTest::newRow("cut at the start") << QByteArray("\x82\xAC" "cd") << false
                                          << QStringLiteral("cd");
        QTest::newRow("stray byte") << QByteArray("a\xFF" "b") << false << QStringLiteral("ab");
        // E2 is dropped because the bracket cannot continue it, the bracket itself is kept, and A1
        // is then a continuation byte without a start.
        QTest::newRow("broken then valid") << QByteArray("\xE2(\xA1") << false << QStringLiteral("(");
        // C0 AF would be a slash spread over two bytes; UTF-8 allows the shortest form alone, so
        // both bytes go.
        QTest::newRow("overlong") << QByteArray("x\xC0\xAFy") << false << QStringLiteral("xy");
        // These three bytes would encode U+D800, half of a UTF-16 pair and no character of its
        // own.
        QTest::newRow("surrogate") << QByteArray("x\xED\xA0\x80y") << false << QStringLiteral("xy");
        // These four bytes would encode U+110000, the first value past the end of Unicode.
        QTest::newRow("beyond U+10FFFF") << QByteArray("x\xF4\x90\x80\x80y") << false
                                         << QStringLiteral("xy");
        QTest::newRow("cut 4-byte then ascii") << QByteArray("\xF0\x9F\x98z") << false
                                               << QStringLiteral("z");
        QTest::newRow("empty") << QByteArray() << false << QString();
        // A segment whose text pointer is null reads as an empty text and does not fail. Qt
        // compares null and empty strings as equal, so the two last rows check the content, not
        // which of the two comes back.
        QTest::newRow("null pointer") << QByteArray() << true << QString();
    }

    void collect_segments_decodes_utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, null_text);
        QFETCH(QString, text);

        Script script;
        // One segment with the row's bytes; the last field makes the library return a null pointer
        // in place of the text.
        script.segments = {{12, 345, bytes, null_text}};
        auto ctx = open(script);
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        const QList<WhisperSegment> segments = ctx->collect_segments();
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].index, 0);
        QCOMPARE(segments[0].start_ticks, 12);
        QCOMPARE(segments[0].end_ticks, 345);
        QCOMPARE(segments[0].text, text);
    }

    // A character split over segments belongs to the one where it completes.
    void characters_split_over_segments_data()
    {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QStringList>("expected");
        // E6 97 waits for A5, which completes the first character in the second segment; E6 9C AC
        // then follows whole. The first segment is left with an empty text but still appears in
        // the list.
        QTest::newRow("3-byte character over two segments")
            << QList<QByteArray>{"\xE6\x97", "\xA5\xE6\x9C\xAC"} << QStringList{"", "日本"};
        // F0 9F, 98 and 80 together make one character, so the middle segment adds a byte and has
        // no text of its own.
        QTest::newRow("4-byte character over three segments")
            << QList<QByteArray>{"a\xF0\x9F", "\x98", "\x80" "b"} << QStringList{"a", "", "😀b"};
        // The next segment begins with y, which cannot continue E2 82, so the waiting bytes are
        // dropped and y is kept.
        QTest::newRow("a start that is never completed is dropped")
            << QList<QByteArray>{"x\xE2\x82", "y"} << QStringList{"x", "y"};
        QTest::newRow("an incomplete end of the last segment is dropped")
            << QList<QByteArray>{"x", "y\xE2\x82"} << QStringList{"x", "y"};
        // An empty segment must not discard the bytes still waiting: E2 from the first segment
        // meets 82 AC in the third.
        QTest::newRow("carried through an empty segment")
            << QList<QByteArray>{"\xE2", "", "\x82\xAC"} << QStringList{"", "", "€"};
    }

    void characters_split_over_segments()
    {
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QStringList, expected);
        Script script;
        for (int i = 0; i < texts.size(); ++i)
            script.segments.append({i * 10, i * 10 + 10, texts[i]});
        auto ctx = open(script);
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        QStringList seen;
        for (const WhisperSegment& segment : ctx->collect_segments())
            seen << segment.text;
        QCOMPARE(seen, expected);
    }

    void collect_segments_in_order_with_raw_ticks()
    {
        // "€" (E2 82 AC) split over two segments lands in the second.
        Script script;
        // 4000000000 is beyond a signed 32-bit integer, whose largest value is 2147483647, so
        // ticks cut to 32 bits anywhere on the way would show.
        script.segments = {{0, 150, "One \xE2\x82"}, {150, 4000000000LL, "\xAC two"}, {4000000000LL, 4000000100LL, "three"}};
        auto ctx = open(script);
        // Asking before the first run is allowed and gives an empty list, unlike asking a closed
        // context, which throws.
        QVERIFY(ctx->collect_segments().isEmpty());  // no run yet
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        const QList<WhisperSegment> segments = ctx->collect_segments();
        QCOMPARE(segments.size(), 3);
        const QStringList texts{"One ", "€ two", "three"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(segments[i].index, i);
            QCOMPARE(segments[i].start_ticks, script.segments[i].t0);
            QCOMPARE(segments[i].end_ticks, script.segments[i].t1);
            QCOMPARE(segments[i].text, texts[i]);
        }
    }

    void collect_segments_lists_each_segments_tokens()
    {
        Script script;
        // Three kinds of segment: one with text, one with an empty text and one whose text pointer
        // is null.
        script.segments = {{100, 400, " Hi, you.", false}, {400, 500, {}, false}, {500, 600, {}, true}};
        auto ctx = open(script);
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        const QList<WhisperSegment> segments = ctx->collect_segments();
        QCOMPARE(segments.size(), 3);
        // The stand-in's tokens: a timestamp at each end, the text between them
        // sharing the segment's time, probabilities 0.9, 0.8, 0.7 in turn.
        const QList<WhisperToken> spoken{{"[_TT_100]", 100, 100, 1.0f, true}, {" Hi", 100, 175, 0.9f, false},
                                         {",", 175, 250, 0.8f, false},         {" you", 250, 325, 0.7f, false},
                                         {".", 325, 400, 0.9f, false},         {"[_TT_400]", 400, 400, 1.0f, true}};
        // The segment lasts 300 ticks and has four pieces, so each gets 75: 100 to 175, 250, 325
        // and 400. The fourth piece starts the probabilities again at 0.9.
        QCOMPARE(segments[0].tokens, spoken);
        const QList<WhisperToken> empty{{"[_TT_400]", 400, 400, 1.0f, true}, {"[_TT_500]", 500, 500, 1.0f, true}};
        // An empty text still has its two timestamp tokens, with nothing between them.
        QCOMPARE(segments[1].tokens, empty);
        QVERIFY(segments[2].tokens.isEmpty());  // a null text has none
    }

    // The token functions are optional: without them the text is the same and the
    // library is not asked to time tokens that nobody reads.
    void a_library_without_token_functions_gives_segments_without_tokens()
    {
        // This set has its own directory and runtime, so the shared ones keep their token
        // functions. Its library has its own inspector as well, and the counts in cleanup() do not
        // cover it.
        const QString dir = tmp_.filePath(QStringLiteral("wordless"));
        install_standin_set(dir, false, QStringLiteral("wordless"));
        WhisperCppRuntime runtime(QStringList{dir});
        QVERIFY(cpu_->api().has_tokens());
        QVERIFY(!runtime.api().has_tokens());
        const StandinInspector seen(runtime.lib());
        Script script;
        script.segments = {{0, 100, " Hello world.", false}};
        auto ctx = runtime.create_context(model(QStringLiteral("wordless.bin"), script));
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        // With token functions present the binding writes 1 here, as the parameter table test
        // shows; without them the member keeps the library's default.
        QCOMPARE(seen.full_int("token_timestamps"), seen.full_int("token_timestamps", Record::Defaults));
        const QList<WhisperSegment> segments = ctx->collect_segments();
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].text, QStringLiteral(" Hello world."));
        QVERIFY(segments[0].tokens.isEmpty());
    }

    // The default script has no segments. A run that finds nothing is a success with an empty
    // list, not an error.
    void collect_segments_of_a_silent_run_is_empty()
    {
        auto ctx = open();
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        QVERIFY(ctx->collect_segments().isEmpty());
    }

    void progress_reaches_the_observer_unchanged()
    {
        Script script;
        // 272 lies above 100 on purpose: values are passed on as they come, neither clamped nor
        // left out, so an observer has to cope with them.
        script.progress = {0, 50, 100, 272};
        script.segments = {{0, 10, "x"}};
        auto ctx = open(script);
        QList<int> seen;
        std::vector<std::thread::id> threads;
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt,
                        [&](int p) {
                            seen << p;
                            threads.push_back(std::this_thread::get_id());
                        });
        QCOMPARE(seen, QList<int>({0, 50, 100, 272}));
        for (const auto& id : threads)
            QVERIFY(id == std::this_thread::get_id());  // the stand-in calls on the caller's thread
        // The observer is reached through a C function pointer, and the user data pointer is how
        // that function finds it; both have to be set.
        QVERIFY(cpu_seen_->full_pointer("progress_callback") != nullptr);
        QVERIFY(cpu_seen_->full_pointer("progress_callback_user_data") != nullptr);
        // Giving a progress observer must not install an abort callback as well.
        QCOMPARE(cpu_seen_->full_pointer("abort_callback"), nullptr);
        QCOMPARE(cpu_seen_->count("abort"), 0);
    }

    void abort_check_stops_the_run()
    {
        Script script;
        script.progress = {0, 50, 100};
        script.segments = {{0, 10, "x"}};
        auto ctx = open(script);
        // A complete first run leaves one segment behind, so that the empty list at the end shows
        // a replacement and not merely a context that never had any.
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt);
        QCOMPARE(ctx->collect_segments().size(), 1);

        // The abort check is also called from a second thread, hence the atomics. The progress
        // list is a plain one because the library reports progress on the caller's thread.
        std::atomic<bool> stop{false};
        std::atomic<int> checks{0};
        QList<int> progress;
        const QString error = error_of([&] {
            ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt,
                            [&](int p) {
                                progress << p;
                                stop = p >= 50;
                            },
                            [&] {
                                ++checks;
                                return stop.load();
                            });
        });
        // The text is compared up to the minus sign, so the test asks for a negative code without
        // fixing which one.
        QVERIFY(error.startsWith(QStringLiteral("whisper_full exited with code -")));
        QCOMPARE(progress, QList<int>({0, 50}));
        // At steps 0 and 50 the two checks each say go on and the progress is reported. The report
        // of 50 sets the flag, so the two checks at the third step stop the run before 100 is
        // reported: 3 times 2 is 6.
        QCOMPARE(checks.load(), 6);  // each of three steps asks on two threads
        QVERIFY(cpu_seen_->count("abort_other_thread") > 0);
        QVERIFY(cpu_seen_->full_pointer("abort_callback_user_data") != nullptr);
        // The aborted run replaced the segments of the earlier one.
        QVERIFY(ctx->collect_segments().isEmpty());
    }

    void failing_callbacks_are_logged_and_swallowed_data()
    {
        QTest::addColumn<bool>("progress_throws");
        QTest::addColumn<bool>("standard_exception");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("count");

        QTest::newRow("progress") << true << true << "Progress callback failed\nobserver broke" << 2;
        QTest::newRow("progress, not std::exception")
            << true << false << "Progress callback failed\nunknown exception" << 2;
        // Two steps with a check on two threads each make 4 failures. All 4 occur because a check
        // that throws counts as "go on"; were it taken as a wish to stop, the run would end early.
        QTest::newRow("abort") << false << true << "Abort callback failed\nobserver broke" << 4;
    }

    void failing_callbacks_are_logged_and_swallowed()
    {
        QFETCH(bool, progress_throws);
        QFETCH(bool, standard_exception);
        QFETCH(QString, logged);
        QFETCH(int, count);

        Script script;
        script.progress = {0, 100};
        script.segments = {{0, 10, "still here"}};
        auto ctx = open(script);
        // The binding must catch both kinds itself, since an exception may not pass through the
        // library's C code. The int has no what(), which is why "unknown exception" is logged for
        // it.
        auto raise = [standard_exception] {
            if (standard_exception)
                throw std::runtime_error("observer broke");
            throw 42;
        };
        std::function<void(int)> on_progress;
        std::function<bool()> abort_check;
        // One of the two functions is filled and the other stays empty, which transcribe accepts
        // as not given, so the messages counted below come from a single source.
        if (progress_throws)
            on_progress = [&](int) { raise(); };
        else
            abort_check = [&]() -> bool { raise(); return true; };

        LogCapture log;
        ctx->transcribe(PcmView::of(SILENCE), 1, false, std::nullopt, std::nullopt, on_progress,
                        abort_check);
        // Builds a list of that many equal messages, so a missing, extra or differing one fails.
        // The abort row's messages come partly from another thread, so the capture has to cover
        // that too.
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperRuntime()), QStringList(count, logged));
        QCOMPARE(ctx->collect_segments().size(), 1);  // the run went on
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// after the class because the class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWhisperContext)
#include "test_whisper_context.moc"
