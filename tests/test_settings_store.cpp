/*
 * Checks SettingsStore from the outside: settings go in through its setters or a JSON file, and
 * come out through its state, its signals and the bytes on disk. Expected states are built as the
 * defaults plus a few changes, so a setting that moved by accident shows up in the comparison. A
 * table of setter and reader lambdas, looked up by name, lets data rows drive different setters
 * through one test body. The tests share one temporary folder, whose data subfolder is cleared
 * before each run, and the later ones follow a change through the delayed write, the flush and the
 * next load.
 */
#include "catalogue/speech_models.h"
#include "records/tags.h"
#include "stores/settings_store.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>

using namespace ambrel;
using ambrel::test::listing;
using ambrel::test::read_file;
using ambrel::test::write_file;

namespace {

// What the store holds without a file: the record's defaults, the model named.
SettingsState defaults() { return normalized_settings(SettingsState{}); }

// Starts from the defaults and lets the caller change some fields. The result is not normalized
// again, so a lambda must write the value as the store ends up holding it: for a file with 64
// threads it writes 8.
SettingsState with(const std::function<void(SettingsState&)>& change)
{
    SettingsState state = defaults();
    change(state);
    return state;
}

// Takes the first argument of the newest emission. The spy must have recorded something, so
// callers compare its count first; a failed QCOMPARE leaves the test before this is reached.
SettingsState last_emitted(const QSignalSpy& spy) { return spy.last().at(0).value<SettingsState>(); }

using Setter = std::function<void(SettingsStore&, const QVariant&)>;
using Field = std::function<QVariant(const SettingsState&)>;

// An invalid QVariant stands for an absent text. One that holds an empty string is valid and gives
// an optional with "" in it, so rows can tell empty from absent.
std::optional<QString> optional_text(const QVariant& v)
{
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The way back: no text becomes an invalid QVariant, which is what rows write as QVariant() for a
// setting that is expected to be unset.
QVariant optional_variant(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }

// Every setter with the field it writes, by the setter's name.
const QHash<QString, std::pair<Setter, Field>>& setters()
{
    // Built on the first call and shared by the rows after that. Each key is what a data row
    // writes in its "setter" column. An entry added here also joins the loop that checks that
    // other settings stay put.
    static const QHash<QString, std::pair<Setter, Field>> table{
        {"whisper_threads",
         {[](SettingsStore& s, const QVariant& v) { s.set_whisper_threads(v.toInt()); },
          [](const SettingsState& s) { return QVariant(s.whisper_threads); }}},
        {"preferred_model_name",
         {[](SettingsStore& s, const QVariant& v) { s.set_preferred_model_name(optional_text(v)); },
          [](const SettingsState& s) { return optional_variant(s.preferred_model_name); }}},
        {"warmup_prompt",
         {[](SettingsStore& s, const QVariant& v) { s.set_warmup_prompt(optional_text(v)); },
          [](const SettingsState& s) { return optional_variant(s.warmup_prompt); }}},
        {"use_dark_theme",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::use_dark_theme, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.use_dark_theme); }}},
        {"translate_to_english",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::translate_to_english, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.translate_to_english); }}},
        {"enable_live_transcription",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::enable_live_transcription, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.enable_live_transcription); }}},
        {"use_recycle_bin",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::use_recycle_bin, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.use_recycle_bin); }}},
        {"audio_source",
         {[](SettingsStore& s, const QVariant& v) { s.set_audio_source(v.value<AudioSource>()); },
          [](const SettingsState& s) { return QVariant::fromValue(s.audio_source); }}},
        {"auto_stop_on_silence",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::auto_stop_on_silence, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.auto_stop_on_silence); }}},
        {"auto_stop_silence_seconds",
         {[](SettingsStore& s, const QVariant& v) { s.set_auto_stop_silence_seconds(v.toInt()); },
          [](const SettingsState& s) { return QVariant(s.auto_stop_silence_seconds); }}},
        {"auto_start_on_launch",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::auto_start_on_launch, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.auto_start_on_launch); }}},
        {"auto_copy_after_transcription",
         {[](SettingsStore& s, const QVariant& v) { s.set_flag(&SettingsState::auto_copy_after_transcription, v.toBool()); },
          [](const SettingsState& s) { return QVariant(s.auto_copy_after_transcription); }}},
        {"language",
         {[](SettingsStore& s, const QVariant& v) { s.set_language(optional_text(v)); },
          [](const SettingsState& s) { return optional_variant(s.language); }}},
        {"subtitle_max_line_chars",
         {[](SettingsStore& s, const QVariant& v) {
              // The store takes both subtitle limits in one call, so the one not under test is
              // passed back from the current state. With anything else there, a row for one limit
              // would change the other as well.
              s.set_subtitle_limits({v.toInt(), s.state().subtitle_limits.max_cue_seconds});
          },
          [](const SettingsState& s) { return QVariant(s.subtitle_limits.max_line_chars); }}},
        {"subtitle_max_cue_seconds",
         {[](SettingsStore& s, const QVariant& v) {
              s.set_subtitle_limits({s.state().subtitle_limits.max_line_chars, v.toDouble()});
          },
          [](const SettingsState& s) { return QVariant(s.subtitle_limits.max_cue_seconds); }}},
    };
    return table;
}

}  // namespace

// QtTest runs init() before each data row, not just before each function. A slot ending in _data
// fills the table for the slot of the same name without the ending, so the two must be renamed
// together.
class SettingsStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Left absent by init(). Tests that need a file create it, and the others can tell from a
    // missing folder that the store wrote nothing.
    QString dir_;
    QString path_;

    // Finds the timer by its object name among the store's children and gives null if there is
    // none. The name is the link to the store: renaming the timer there has to be followed here.
    QTimer* write_timer(SettingsStore& store)
    {
        return store.findChild<QTimer*>(QStringLiteral("settings_write_timer"));
    }

private slots:
    void init()
    {
        // A failure in init() keeps the test itself from running, so no test works on an unusable
        // folder.
        QVERIFY(root_.isValid());
        dir_ = root_.path() + "/data";
        path_ = dir_ + "/settings.json";
        // Removes what the previous row wrote. A settings file left behind would be read by the
        // next load() and would hide a write that never happened. On the first run there is
        // nothing to remove, which does no harm.
        QDir(dir_).removeRecursively();
    }

    // Each row gives a raw input and the value the store must hold afterwards. Both are QVariants
    // so that one table can carry numbers, texts, flags and enum values. Numbers are mostly
    // limited rather than refused: threads stay within 1 to 8, so 12 is stored as 8 and -5 as 1.
    void setters_apply_their_rules_data()
    {
        // Column names and types must match the QFETCH lines of the test, as QtTest looks them up
        // by name at run time.
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("stored");

        // The setter's name is a plain literal; QtTest turns it into the QString that the column
        // expects.
        QTest::newRow("threads 0 gives 1") << "whisper_threads" << QVariant(0) << QVariant(1);
        QTest::newRow("threads -5 gives 1") << "whisper_threads" << QVariant(-5) << QVariant(1);
        QTest::newRow("threads 1") << "whisper_threads" << QVariant(1) << QVariant(1);
        QTest::newRow("threads 8") << "whisper_threads" << QVariant(8) << QVariant(8);
        QTest::newRow("threads 12 gives 8") << "whisper_threads" << QVariant(12) << QVariant(8);
        // Empty and absent both end as the default name, so a model is always named. Blanks around
        // a name are kept, unlike in the prompt, because they may belong to a file name.
        QTest::newRow("model empty") << "preferred_model_name" << QVariant(QString("")) << QVariant(DEFAULT_MODEL_NAME);
        QTest::newRow("model absent") << "preferred_model_name" << QVariant() << QVariant(DEFAULT_MODEL_NAME);
        QTest::newRow("model untrimmed") << "preferred_model_name" << QVariant(" m.bin ") << QVariant(" m.bin ");
        QTest::newRow("prompt trimmed") << "warmup_prompt" << QVariant("  word  ") << QVariant("word");
        // Trimming takes the tab and the line break off the ends and leaves the two inner blanks:
        // "\ta  b\n" becomes "a  b".
        QTest::newRow("prompt inner blanks kept") << "warmup_prompt" << QVariant("\ta  b\n") << QVariant("a  b");
        // What trims down to nothing is stored as no prompt, not as an empty one. The expected
        // QVariant() is invalid and would not equal an empty string.
        QTest::newRow("prompt blanks only") << "warmup_prompt" << QVariant("  \t ") << QVariant();
        QTest::newRow("prompt empty") << "warmup_prompt" << QVariant(QString("")) << QVariant();
        QTest::newRow("prompt absent") << "warmup_prompt" << QVariant() << QVariant();
        // The silence time has a lower limit of 3 seconds and, as the row with 120 shows, is not
        // cut at that height.
        QTest::newRow("silence 1 gives 3") << "auto_stop_silence_seconds" << QVariant(1) << QVariant(3);
        QTest::newRow("silence -4 gives 3") << "auto_stop_silence_seconds" << QVariant(-4) << QVariant(3);
        QTest::newRow("silence 3") << "auto_stop_silence_seconds" << QVariant(3) << QVariant(3);
        // Both values differ from the microphone, the source a store starts with, so a setter that
        // did nothing would fail here.
        for (AudioSource source : {AudioSource::System, AudioSource::Both}) {
            const QVariant value = QVariant::fromValue(source);
            QTest::addRow("source %s", qPrintable(to_tag(source))) << "audio_source" << value << value;
        }
        QTest::newRow("language known") << "language" << QVariant("yue") << QVariant("yue");
        QTest::newRow("language detected") << "language" << QVariant() << QVariant();
        // A code the store does not know is dropped instead of kept, which leaves the language to
        // detection.
        QTest::newRow("language unknown is detected") << "language" << QVariant("xx") << QVariant();
        QTest::newRow("silence 120 unbounded") << "auto_stop_silence_seconds" << QVariant(120) << QVariant(120);
        // Line lengths below the minimum are raised to 10, whereas a cue time of zero or less is
        // replaced by the default of 7 seconds. There 0.5 is accepted as it stands, so no small
        // value could serve as a limit.
        QTest::newRow("subtitle lines 9 give 10") << "subtitle_max_line_chars" << QVariant(9) << QVariant(10);
        QTest::newRow("subtitle lines -42 give 10") << "subtitle_max_line_chars" << QVariant(-42) << QVariant(10);
        QTest::newRow("subtitle lines 10") << "subtitle_max_line_chars" << QVariant(10) << QVariant(10);
        QTest::newRow("subtitle lines 200 unbounded") << "subtitle_max_line_chars" << QVariant(200) << QVariant(200);
        QTest::newRow("subtitle cues 0.5 s") << "subtitle_max_cue_seconds" << QVariant(0.5) << QVariant(0.5);
        QTest::newRow("subtitle cues 0 s give 7") << "subtitle_max_cue_seconds" << QVariant(0.0) << QVariant(7.0);
        QTest::newRow("subtitle cues -3 s give 7") << "subtitle_max_cue_seconds" << QVariant(-3.0) << QVariant(7.0);
        // NaN is neither above nor below zero, so a rule that just asks for "zero or less" would
        // let it through.
        QTest::newRow("subtitle cues NaN give 7")
            << "subtitle_max_cue_seconds" << QVariant(std::nan("")) << QVariant(7.0);
        // Infinity is above zero, so it passes a plain sign check and needs a test for finite
        // values to be turned into 7.
        QTest::newRow("subtitle cues infinite give 7")
            << "subtitle_max_cue_seconds" << QVariant(HUGE_VAL) << QVariant(7.0);
        for (const char* flag : {"use_dark_theme", "translate_to_english", "enable_live_transcription",
                                 "use_recycle_bin", "auto_stop_on_silence", "auto_start_on_launch",
                                 "auto_copy_after_transcription"}) {
            QTest::addRow("%s", flag) << flag << QVariant(true) << QVariant(true);
        }
    }

    // Runs one setter on a new store and follows the result along its ways out: the state, the
    // signal's argument and the snapshot. It then checks that the setter is repeatable and that it
    // kept to its own field.
    void setters_apply_their_rules()
    {
        QFETCH(QString, setter);
        QFETCH(QVariant, input);
        QFETCH(QVariant, stored);

        // No load() comes first, so the store starts from its defaults and the file plays no part.
        SettingsStore store(path_);
        QSignalSpy changed(&store, &SettingsStore::changed);
        // value() returns a copy of the pair, which the const reference keeps alive to the end of
        // the test. A name missing from the table would give empty functions, and calling one
        // throws.
        const auto& [apply, field] = setters().value(setter);
        apply(store, input);

        QCOMPARE(field(store.state()), stored);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(last_emitted(changed), store.state());
        QCOMPARE(store.snapshot(), store.state());
        // Only the named field moved.
        SettingsState others = store.state();
        SettingsState fresh = defaults();
        // The same input once more must leave the field as it is: 12 threads give 8 the first time
        // and 8 again. The earlier state was copied beforehand, so the two results can be
        // compared.
        apply(store, input);
        QCOMPARE(field(others), field(store.state()));
        for (const auto& [name, pair] : setters().asKeyValueRange()) {
            // The setter's own entry is left out because it was meant to move. The two subtitle
            // limits have separate entries, so a row for one also checks that the other kept its
            // default.
            if (name != setter) QCOMPARE(pair.second(others), pair.second(fresh));
        }
    }

    // Listeners may count on one signal per call. Dark theme is off to begin with, so neither of
    // the first two calls alters anything, yet both must emit.
    void every_setter_call_emits_also_without_a_change()
    {
        SettingsStore store(path_);
        QSignalSpy changed(&store, &SettingsStore::changed);
        store.set_flag(&SettingsState::use_dark_theme, false);
        store.set_flag(&SettingsState::use_dark_theme, false);
        // Four threads is the default, which is why the last emitted state still equals the
        // defaults after three calls.
        store.set_whisper_threads(4);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(last_emitted(changed), defaults());
    }

    // A caller may change its snapshot freely: the store's own prompt must still be unset after
    // the copy's was written.
    void snapshot_is_detached()
    {
        SettingsStore store(path_);
        SettingsState copy = store.snapshot();
        copy.warmup_prompt = "changed";
        QCOMPARE(store.state().warmup_prompt, std::nullopt);
    }

    // Pairs the bytes of a file with the full state they must load as. Two kinds of bad value are
    // kept apart: some cost just their own setting, which takes its default, while others make the
    // whole file count as unreadable and reset the valid settings too. The second kind is gathered
    // at the end.
    void reading_rules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<SettingsState>("expected");

        QTest::newRow("empty object") << QByteArray("{}") << defaults();
        QTest::newRow("unknown members ignored") << QByteArray(R"({"x": [1], "use_dark_theme": true})")
                                                 << with([](auto& s) { s.use_dark_theme = true; });
        QTest::newRow("threads 64 gives 8") << QByteArray(R"({"whisper_threads": 64})")
                                            << with([](auto& s) { s.whisper_threads = 8; });
        QTest::newRow("threads 0 gives 1") << QByteArray(R"({"whisper_threads": 0})")
                                           << with([](auto& s) { s.whisper_threads = 1; });
        // A JSON number with a fraction is cut towards zero before the limits apply: 3.9 gives 3,
        // and -2.7 gives -2, which is then raised to 1.
        QTest::newRow("threads fraction truncated") << QByteArray(R"({"whisper_threads": 3.9})")
                                                    << with([](auto& s) { s.whisper_threads = 3; });
        QTest::newRow("threads negative fraction gives 1") << QByteArray(R"({"whisper_threads": -2.7})")
                                                           << with([](auto& s) { s.whisper_threads = 1; });
        // A JSON true counts as the number 1 here and does not make the file unreadable.
        QTest::newRow("threads true") << QByteArray(R"({"whisper_threads": true})")
                                      << with([](auto& s) { s.whisper_threads = 1; });
        // Numbers written as text are accepted with a sign and surrounding blanks. They must be
        // whole, though: "4.5" further down resets the file, although the bare number 3.9 is
        // merely cut.
        QTest::newRow("threads text with sign and blanks") << QByteArray(R"({"whisper_threads": " +6 "})")
                                                           << with([](auto& s) { s.whisper_threads = 6; });
        // Zero, null, false and an empty text stand for "not set" and give the default of 5, not
        // the minimum of 3. A real value that is too small, such as 2 or -7, is raised to 3
        // instead.
        QTest::newRow("silence 0 gives 5") << QByteArray(R"({"auto_stop_silence_seconds": 0})") << defaults();
        QTest::newRow("silence null gives 5") << QByteArray(R"({"auto_stop_silence_seconds": null})") << defaults();
        QTest::newRow("silence false gives 5") << QByteArray(R"({"auto_stop_silence_seconds": false})") << defaults();
        QTest::newRow("silence empty text gives 5") << QByteArray(R"({"auto_stop_silence_seconds": ""})") << defaults();
        QTest::newRow("silence 2 gives 3")
            << QByteArray(R"({"auto_stop_silence_seconds": 2})") << with([](auto& s) { s.auto_stop_silence_seconds = 3; });
        QTest::newRow("silence text") << QByteArray(R"({"auto_stop_silence_seconds": "-7"})")
                                      << with([](auto& s) { s.auto_stop_silence_seconds = 3; });
        // Converted to 0, written back as 0, read as 5 next time: 5 at once.
        QTest::newRow("silence fraction below 1 gives 5") << QByteArray(R"({"auto_stop_silence_seconds": 0.5})")
                                                          << defaults();
        QTest::newRow("silence text 0 gives 5") << QByteArray(R"({"auto_stop_silence_seconds": " 0 "})") << defaults();
        QTest::newRow("model taken unchanged") << QByteArray(R"({"preferred_model_name": " m.bin"})")
                                               << with([](auto& s) { s.preferred_model_name = " m.bin"; });
        // Just a text that is not empty can name a model. The number 5 does not become "5", and an
        // array is not searched for a name. The JSON values are pasted in as they are, so the
        // texts among them bring their own quotes.
        for (const char* value : {"null", "false", "0", "\"\"", "5", "true", "[]", "[\"a.bin\"]", "{\"a\": 1}"}) {
            QTest::addRow("model %s gives the default", value)
                << QByteArray(R"({"preferred_model_name": )") + value + "}" << defaults();
        }
        QTest::newRow("prompt trimmed") << QByteArray(R"({"warmup_prompt": "  hi  "})")
                                        << with([](auto& s) { s.warmup_prompt = "hi"; });
        QTest::newRow("prompt empty is none") << QByteArray(R"({"warmup_prompt": ""})") << defaults();
        // The raw string keeps the backslashes, so the JSON parser does the decoding. The last two
        // escapes are a surrogate pair and must come out as one character.
        QTest::newRow("prompt escaped") << QByteArray(R"({"warmup_prompt": "Gr\u00fc\u00dfe \ud83c\udf99"})")
                                        << with([](auto& s) { s.warmup_prompt = QString::fromUtf8("Grüße 🎙"); });
        QTest::newRow("prompt raw UTF-8") << QString::fromUtf8(R"({"warmup_prompt": "東京"})").toUtf8()
                                          << with([](auto& s) { s.warmup_prompt = QString::fromUtf8("東京"); });
        QTest::newRow("prompt null") << QByteArray(R"({"warmup_prompt": null})") << defaults();
        // A prompt that is not text counts as none; numbers are not converted as they are for the
        // numeric settings.
        QTest::newRow("prompt number") << QByteArray(R"({"warmup_prompt": 5})") << defaults();
        QTest::newRow("prompt object") << QByteArray(R"({"warmup_prompt": {"a": "b"}})") << defaults();

        // A flag is off for null, false, zero and whatever is empty, and on for the rest. So the
        // texts "false" and "0" switch it on because they are not empty, as does [0]. -0.5 is on
        // too, which would fail if it were first cut to a whole number.
        const QList<std::pair<const char*, bool>> flags{
            {"true", true}, {"false", false}, {"null", false}, {"0", false}, {"0.0", false}, {"\"\"", false},
            {"[]", false}, {"{}", false}, {"2", true}, {"-0.5", true}, {"\"false\"", true}, {"\"0\"", true},
            {"[0]", true}, {"{\"a\": 0}", true}};
        for (const auto& [value, expected] : flags) {
            QTest::addRow("flag %s", value) << QByteArray(R"({"use_dark_theme": )") + value + "}"
                                            << with([expected](auto& s) { s.use_dark_theme = expected; });
        }
        QTest::newRow("language") << QByteArray(R"({"language": "de"})") << with([](auto& s) { s.language = "de"; });
        QTest::newRow("language null") << QByteArray(R"({"language": null})") << defaults();
        // Not a reason to reset the others.
        QTest::newRow("language unknown")
            << QByteArray(R"({"use_dark_theme": true, "language": "klingon"})")
            << with([](auto& s) { s.use_dark_theme = true; });
        QTest::newRow("language not text") << QByteArray(R"({"language": 5})") << defaults();
        // Codes are matched with their case: "DE" is unknown and gives no language, although "de"
        // is known.
        QTest::newRow("language in capitals") << QByteArray(R"({"language": "DE"})") << defaults();
        QTest::newRow("skip silence absent: on") << QByteArray(R"({"use_dark_theme": true})")
                                                 << with([](auto& s) { s.use_dark_theme = true; });
        QTest::newRow("skip silence off") << QByteArray(R"({"skip_silence": false})")
                                          << with([](auto& s) { s.skip_silence = false; });
        // Dictation: an empty key turns it off; anything but text keeps the default.
        QTest::newRow("shortcut off") << QByteArray(R"({"dictation_shortcut": ""})")
                                      << with([](auto& s) { s.dictation_shortcut.clear(); });
        // The key is trimmed like the prompt, but an empty one keeps its meaning here and is
        // stored as empty, not replaced by the default.
        QTest::newRow("shortcut trimmed") << QByteArray(R"({"dictation_shortcut": " F8 "})")
                                          << with([](auto& s) { s.dictation_shortcut = "F8"; });
        QTest::newRow("shortcut not text") << QByteArray(R"({"dictation_shortcut": 5})") << defaults();
        QTest::newRow("shortcut null") << QByteArray(R"({"dictation_shortcut": null})") << defaults();
        QTest::newRow("mode hold") << QByteArray(R"({"dictation_mode": "hold"})")
                                   << with([](auto& s) { s.dictation_mode = DictationMode::Hold; });
        // Mode tags are case-sensitive as well, and an unknown one falls back to the default mode.
        QTest::newRow("mode unknown") << QByteArray(R"({"dictation_mode": "HOLD"})") << defaults();
        QTest::newRow("mode not text") << QByteArray(R"({"dictation_mode": true})") << defaults();
        // The computer's sound with auto-stop is the user's choice after choosing it.
        QTest::newRow("source system keeps auto-stop")
            << QByteArray(R"({"audio_source": "system", "auto_stop_on_silence": true})") << with([](auto& s) {
                   // Both values survive the load. set_audio_source() turns auto-stop off on a
                   // change to System; if reading did the same, a user's later choice would be
                   // lost at each start.
                   s.audio_source = AudioSource::System;
                   s.auto_stop_on_silence = true;
               });
        QTest::newRow("subtitle lines") << QByteArray(R"({"subtitle_max_line_chars": 32})")
                                        << with([](auto& s) { s.subtitle_limits.max_line_chars = 32; });
        // As text the value must be a whole number, so "37.9" gives the default of 42. Unlike with
        // the threads, this does not reset the other settings.
        QTest::newRow("subtitle lines fraction text gives 42")
            << QByteArray(R"({"subtitle_max_line_chars": "37.9"})") << defaults();
        QTest::newRow("subtitle lines text") << QByteArray(R"({"subtitle_max_line_chars": " 37 "})")
                                             << with([](auto& s) { s.subtitle_limits.max_line_chars = 37; });
        // 4.5 is cut to 4 and raised to the minimum of 10.
        QTest::newRow("subtitle lines 4 give 10") << QByteArray(R"({"subtitle_max_line_chars": 4.5})")
                                                  << with([](auto& s) { s.subtitle_limits.max_line_chars = 10; });
        // 0.5 is cut to 0, which counts as not set and gives 42 rather than 10.
        QTest::newRow("subtitle lines 0 give 42") << QByteArray(R"({"subtitle_max_line_chars": 0.5})") << defaults();
        QTest::newRow("subtitle lines null give 42") << QByteArray(R"({"subtitle_max_line_chars": null})")
                                                     << defaults();
        QTest::newRow("subtitle cues") << QByteArray(R"({"subtitle_max_cue_seconds": 4.5})")
                                       << with([](auto& s) { s.subtitle_limits.max_cue_seconds = 4.5; });
        // The cue time is read as a floating-point number, so exponent notation and blanks are
        // accepted: " 2e1 " is 20 seconds.
        QTest::newRow("subtitle cues text") << QByteArray(R"({"subtitle_max_cue_seconds": " 2e1 "})")
                                            << with([](auto& s) { s.subtitle_limits.max_cue_seconds = 20; });
        QTest::newRow("subtitle cues 0 give 7") << QByteArray(R"({"subtitle_max_cue_seconds": "0"})") << defaults();
        QTest::newRow("subtitle cues -1 give 7") << QByteArray(R"({"subtitle_max_cue_seconds": -1})") << defaults();
        QTest::newRow("subtitle cues false give 7") << QByteArray(R"({"subtitle_max_cue_seconds": false})")
                                                    << defaults();
        // Not a reason to reset the others.
        QTest::newRow("subtitle limits unreadable")
            << QByteArray(R"({"use_dark_theme": true, "subtitle_max_line_chars": "wide", )"
                          R"("subtitle_max_cue_seconds": [7]})")
            << with([](auto& s) { s.use_dark_theme = true; });
        // Reads the same file that the layout test expects the store to write. A new setting has
        // to be added to that file and to the expected states in both tests.
        QTest::newRow("every member") << read_file(test::data_dir() + "/settings_custom.json") << with([](auto& s) {
            s.whisper_threads = 6;
            s.language = "de";
            s.preferred_model_name = AVERAGE_MODEL_NAME;
            s.warmup_prompt = QString::fromUtf8("Grüße aus 東京 🎙 \"quoted\"\\");
            s.use_dark_theme = s.translate_to_english = s.enable_live_transcription = s.use_recycle_bin = true;
            s.audio_source = AudioSource::Both;
            s.auto_stop_on_silence = s.auto_start_on_launch = s.auto_copy_after_transcription = true;
            s.auto_stop_silence_seconds = 12;
            s.skip_silence = false;
            s.dictation_shortcut = "Meta+F9";
            s.dictation_mode = DictationMode::Hold;
            s.keep_running_in_tray = true;
            s.subtitle_limits = {37, 4.5};
        });

        // Unreadable: every field takes its default, also the valid ones.
        const QByteArray valid = R"("use_dark_theme": true, "whisper_threads": 6, )";
        // whisper_threads appears twice, first as 6 and then as "six". The valid first value does
        // not save the file from being unreadable.
        QTest::newRow("threads word") << "{" + valid + R"("auto_start_on_launch": true, "whisper_threads": "six"})"
                                      << defaults();
        // For the threads null is an error that also resets the dark theme, while for the silence
        // time it means "not set".
        QTest::newRow("threads null") << QByteArray(R"({"use_dark_theme": true, "whisper_threads": null})") << defaults();
        QTest::newRow("threads array") << QByteArray(R"({"use_dark_theme": true, "whisper_threads": [4]})") << defaults();
        QTest::newRow("threads fraction text") << QByteArray(R"({"use_dark_theme": true, "whisper_threads": "4.5"})")
                                               << defaults();
        // 64 is limited to 8, but 1e30 does not fit an int at all, and converting it would be
        // undefined in C++. It therefore counts as unreadable.
        QTest::newRow("threads beyond int") << QByteArray(R"({"use_dark_theme": true, "whisper_threads": 1e30})")
                                            << defaults();
        QTest::newRow("silence word") << QByteArray(R"({"use_dark_theme": true, "auto_stop_silence_seconds": "x"})")
                                      << defaults();
        QTest::newRow("silence object") << QByteArray(R"({"use_dark_theme": true, "auto_stop_silence_seconds": {"a": 1}})")
                                        << defaults();
        // The settings inside the array are not looked for: the top level has to be an object.
        QTest::newRow("top-level array") << QByteArray(R"([{"use_dark_theme": true}])") << defaults();
        QTest::newRow("top-level text") << QByteArray(R"("settings")") << defaults();
        QTest::newRow("invalid JSON") << QByteArray(R"({"use_dark_theme": true,)") << defaults();
        QTest::newRow("empty file") << QByteArray() << defaults();
        // The bytes FF and FE never occur in UTF-8. The file must be given up as a whole, not
        // loaded with replacement characters in the prompt.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"use_dark_theme\": true, \"warmup_prompt\": \"\xff\xfe\"}")
                                       << defaults();
    }

    // Loads the row's bytes and compares the whole state, so a reset that spread too far, or not
    // far enough, fails. One signal is expected from the load, also when the file was unreadable.
    void reading_rules()
    {
        QFETCH(QByteArray, file);
        QFETCH(SettingsState, expected);

        QVERIFY(write_file(path_, file));
        SettingsStore store(path_);
        QSignalSpy changed(&store, &SettingsStore::changed);
        store.load();
        QCOMPARE(store.state(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(last_emitted(changed), expected);
        QCOMPARE(read_file(path_), file);  // loading never writes
    }

    // The file and the setters go through the same rules: a value edited into the
    // file reads as the setter would have stored it.
    void a_file_value_reads_as_its_setter_stores_it_data()
    {
        // "json" is pasted into the file as it stands, and "input" is the same value as the setter
        // takes it. Both must be changed together, or the two stores are compared on different
        // values.
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("stored");

        QTest::newRow("threads 99 gives 8") << "whisper_threads" << QByteArray("99") << QVariant(99) << QVariant(8);
        QTest::newRow("threads -1 gives 1") << "whisper_threads" << QByteArray("-1") << QVariant(-1) << QVariant(1);
        QTest::newRow("threads 5") << "whisper_threads" << QByteArray("5") << QVariant(5) << QVariant(5);
        QTest::newRow("silence 1 gives 3") << "auto_stop_silence_seconds" << QByteArray("1") << QVariant(1)
                                           << QVariant(3);
        QTest::newRow("silence -4 gives 3") << "auto_stop_silence_seconds" << QByteArray("-4") << QVariant(-4)
                                            << QVariant(3);
        QTest::newRow("silence 120") << "auto_stop_silence_seconds" << QByteArray("120") << QVariant(120)
                                     << QVariant(120);
        // The file holds the escapes \t and \n, which the JSON parser decodes, while the QVariant
        // holds the characters themselves. Both sides thus start from the same text.
        QTest::newRow("prompt trimmed") << "warmup_prompt" << QByteArray(R"("\t a  b \n")") << QVariant("\t a  b \n")
                                        << QVariant("a  b");
        QTest::newRow("prompt blanks only") << "warmup_prompt" << QByteArray(R"("   ")") << QVariant("   ") << QVariant();
        QTest::newRow("prompt empty") << "warmup_prompt" << QByteArray(R"("")") << QVariant("") << QVariant();
        QTest::newRow("model empty") << "preferred_model_name" << QByteArray(R"("")") << QVariant("")
                                     << QVariant(DEFAULT_MODEL_NAME);
        // JSON null and an invalid QVariant are the two ways of saying that there is no name.
        QTest::newRow("model absent") << "preferred_model_name" << QByteArray("null") << QVariant()
                                      << QVariant(DEFAULT_MODEL_NAME);
        QTest::newRow("model untrimmed") << "preferred_model_name" << QByteArray(R"(" m.bin ")") << QVariant(" m.bin ")
                                         << QVariant(" m.bin ");
        QTest::newRow("language known") << "language" << QByteArray(R"("yue")") << QVariant("yue") << QVariant("yue");
        QTest::newRow("language unknown") << "language" << QByteArray(R"("xx")") << QVariant("xx") << QVariant();
        QTest::newRow("subtitle lines 9 give 10") << "subtitle_max_line_chars" << QByteArray("9") << QVariant(9)
                                                  << QVariant(10);
        QTest::newRow("subtitle cues -3 s give 7") << "subtitle_max_cue_seconds" << QByteArray("-3") << QVariant(-3.0)
                                                   << QVariant(7.0);
        QTest::newRow("subtitle cues 2.5 s") << "subtitle_max_cue_seconds" << QByteArray("2.5") << QVariant(2.5)
                                             << QVariant(2.5);
    }

    void a_file_value_reads_as_its_setter_stores_it()
    {
        QFETCH(QString, setter);
        QFETCH(QByteArray, json);
        QFETCH(QVariant, input);
        const auto& [apply, field] = setters().value(setter);

        QVERIFY(write_file(path_, "{\"" + setter.toUtf8() + "\": " + json + "}"));
        SettingsStore read(path_);
        read.load();
        // The second store has a path of its own and is never loaded, so its state comes from the
        // defaults and the setter alone.
        SettingsStore set(dir_ + "/elsewhere.json");
        apply(set, input);

        // QTEST fetches the expected value from the named column itself, which is why "stored" has
        // no QFETCH.
        QTEST(field(read.state()), "stored");
        // Comparing the whole states also shows that the file's one member left the other settings
        // at their defaults.
        QCOMPARE(read.state(), set.state());
    }

    // Read from the file, then written back by the store and read again.
    void the_audio_source_is_kept_as_its_tag_data()
    {
        QTest::addColumn<QByteArray>("json");  // the member's value; empty: no member
        QTest::addColumn<AudioSource>("source");
        QTest::addColumn<QString>("tag");
        QTest::newRow("no member") << QByteArray() << AudioSource::Microphone << "microphone";
        QTest::newRow("microphone") << QByteArray(R"("microphone")") << AudioSource::Microphone << "microphone";
        QTest::newRow("system") << QByteArray(R"("system")") << AudioSource::System << "system";
        QTest::newRow("both") << QByteArray(R"("both")") << AudioSource::Both << "both";
        QTest::newRow("unknown tag") << QByteArray(R"("speakers")") << AudioSource::Microphone << "microphone";
        QTest::newRow("tag in capitals") << QByteArray(R"("SYSTEM")") << AudioSource::Microphone << "microphone";
        // A number is not taken as a position in the enum, and an array is not opened to find a
        // tag. Both give the microphone.
        QTest::newRow("number") << QByteArray("1") << AudioSource::Microphone << "microphone";
        QTest::newRow("null") << QByteArray("null") << AudioSource::Microphone << "microphone";
        QTest::newRow("array of a tag") << QByteArray(R"(["both"])") << AudioSource::Microphone << "microphone";
    }

    void the_audio_source_is_kept_as_its_tag()
    {
        QFETCH(QByteArray, json);
        QFETCH(AudioSource, source);
        QFETCH(QString, tag);

        // No value is a reason to reset the others.
        QByteArray file = R"({"use_dark_theme": true)";
        // The object is left open until the file is written, so the member can be added or left
        // out before the closing brace.
        if (!json.isEmpty())
            file += R"(, "audio_source": )" + json;
        QVERIFY(write_file(path_, file + "}"));
        SettingsStore store(path_);
        store.load();
        QCOMPARE(store.state().audio_source, source);
        // Dark theme is off by default, so finding it on shows that a bad source did not reset the
        // file.
        QVERIFY(store.state().use_dark_theme);

        // Loading leaves nothing to write, and flush() without a pending change writes nothing. An
        // unrelated change is needed to get the source onto disk.
        store.set_flag(&SettingsState::use_recycle_bin, true);
        QCOMPARE(store.flush(), std::nullopt);
        const QByteArray written = read_file(path_);
        // Checks the member with its line and indentation. The tag is written even if the file had
        // none or an unknown one, so "speakers" is replaced by "microphone" on the next write.
        QVERIFY2(written.contains("\n  \"audio_source\": \"" + tag.toUtf8() + "\",\n"), written.constData());
        SettingsStore again(path_);
        again.load();
        QCOMPARE(again.state(), store.state());
    }

    // One change, one emission: the card never shows the source without its effect.
    void choosing_the_computers_sound_turns_auto_stop_off_data()
    {
        QTest::addColumn<AudioSource>("from");
        QTest::addColumn<AudioSource>("chosen");
        QTest::addColumn<bool>("auto_stop");  // afterwards; on before
        QTest::newRow("microphone to system") << AudioSource::Microphone << AudioSource::System << false;
        QTest::newRow("both to system") << AudioSource::Both << AudioSource::System << false;
        // On again after choosing it: the user's choice.
        QTest::newRow("system again") << AudioSource::System << AudioSource::System << true;
        QTest::newRow("system to microphone") << AudioSource::System << AudioSource::Microphone << true;
        // Just a change to System switches auto-stop off; Both includes the computer's sound and
        // still leaves it on.
        QTest::newRow("microphone to both") << AudioSource::Microphone << AudioSource::Both << true;
        QTest::newRow("both to microphone") << AudioSource::Both << AudioSource::Microphone << true;
    }

    void choosing_the_computers_sound_turns_auto_stop_off()
    {
        QFETCH(AudioSource, from);
        QFETCH(AudioSource, chosen);
        QFETCH(bool, auto_stop);

        SettingsStore store(path_);
        // The starting source has to be set before auto-stop is turned on. The other way round,
        // starting at System would switch the flag off again and the "system again" row would test
        // nothing.
        store.set_audio_source(from);
        store.set_flag(&SettingsState::auto_stop_on_silence, true);
        // A value other than the default of 5 shows that the seconds are kept while the flag is
        // switched off.
        store.set_auto_stop_silence_seconds(9);
        // Connected after the preparation, so the count of 1 belongs to the choice alone. A second
        // signal would mean that source and flag were announced separately.
        QSignalSpy changed(&store, &SettingsStore::changed);
        store.set_audio_source(chosen);

        const SettingsState expected = with([&](auto& s) {
            s.audio_source = chosen;
            s.auto_stop_on_silence = auto_stop;
            s.auto_stop_silence_seconds = 9;
        });
        QCOMPARE(store.state(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(last_emitted(changed), expected);
    }

    void load_without_a_file_emits_defaults_and_writes_nothing()
    {
        SettingsStore store(path_);
        QSignalSpy changed(&store, &SettingsStore::changed);
        store.load();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(last_emitted(changed), defaults());
        // Runs the event loop for longer than the write delay, so a write that load() had started
        // would have happened by now.
        QTest::qWait(SettingsStore::WRITE_DELAY_MS + 100);
        // Looks for the folder, not the file: load() must not create even that.
        QVERIFY(!QFileInfo::exists(dir_));
    }

    // A second load() must neither read nor emit. If it read again, it would overwrite changes
    // that have not reached the disk yet, here the dark theme.
    void load_runs_once()
    {
        QVERIFY(write_file(path_, R"({"whisper_threads": 2})"));
        SettingsStore store(path_);
        QSignalSpy changed(&store, &SettingsStore::changed);
        store.load();
        store.set_flag(&SettingsState::use_dark_theme, true);
        // The event loop does not run between the setter and the second load(), so the delayed
        // write cannot replace this file in the meantime.
        QVERIFY(write_file(path_, R"({"whisper_threads": 7})"));
        store.load();
        // One signal from the first load and one from the setter; a third would come from the
        // second load.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store.state().whisper_threads, 2);
        QVERIFY(store.state().use_dark_theme);
    }

    // Names a stored file for each state. The comparison is byte by byte, so the order of members,
    // the indentation and the form of numbers are all fixed by those files.
    void file_layout_is_exact_data()
    {
        QTest::addColumn<SettingsState>("state");
        QTest::addColumn<QString>("golden");
        QTest::newRow("defaults") << defaults() << "settings_default.json";
        QTest::newRow("every member set, non-ASCII prompt") << with([](auto& s) {
            s.whisper_threads = 6;
            s.preferred_model_name = AVERAGE_MODEL_NAME;
            s.warmup_prompt = QString::fromUtf8("Grüße aus 東京 🎙 \"quoted\"\\");
            s.use_dark_theme = s.translate_to_english = s.enable_live_transcription = s.use_recycle_bin = true;
            s.audio_source = AudioSource::Both;
            s.auto_stop_on_silence = s.auto_start_on_launch = s.auto_copy_after_transcription = true;
            s.auto_stop_silence_seconds = 12;
            s.language = "de";
            s.skip_silence = false;
            s.dictation_shortcut = "Meta+F9";
            s.dictation_mode = DictationMode::Hold;
            s.keep_running_in_tray = true;
            s.subtitle_limits = {37, 4.5};
        }) << "settings_custom.json";
    }

    // Brings a store to the row's state through its setters, writes it, compares the file and
    // loads it again. A setting without a setter call here would stay at its default and fail the
    // state comparison in the row that sets every member.
    void file_layout_is_exact()
    {
        QFETCH(SettingsState, state);
        QFETCH(QString, golden);

        SettingsStore store(path_);
        store.load();
        // The setters are called for unchanged values too. That gives the row with the defaults a
        // pending change, without which flush() would write no file.
        store.set_whisper_threads(state.whisper_threads);
        store.set_preferred_model_name(state.preferred_model_name);
        store.set_warmup_prompt(state.warmup_prompt);
        store.set_flag(&SettingsState::use_dark_theme, state.use_dark_theme);
        store.set_flag(&SettingsState::translate_to_english, state.translate_to_english);
        store.set_flag(&SettingsState::enable_live_transcription, state.enable_live_transcription);
        store.set_flag(&SettingsState::use_recycle_bin, state.use_recycle_bin);
        store.set_audio_source(state.audio_source);
        // Has to follow set_audio_source(), which would switch the flag off again on a change to
        // System.
        store.set_flag(&SettingsState::auto_stop_on_silence, state.auto_stop_on_silence);
        store.set_auto_stop_silence_seconds(state.auto_stop_silence_seconds);
        store.set_flag(&SettingsState::auto_start_on_launch, state.auto_start_on_launch);
        store.set_flag(&SettingsState::auto_copy_after_transcription, state.auto_copy_after_transcription);
        store.set_language(state.language);
        store.set_flag(&SettingsState::skip_silence, state.skip_silence);
        store.set_dictation_shortcut(state.dictation_shortcut);
        store.set_dictation_mode(state.dictation_mode);
        store.set_flag(&SettingsState::keep_running_in_tray, state.keep_running_in_tray);
        store.set_subtitle_limits(state.subtitle_limits);
        // Compared before the write, so a failure here points at a setter and a later one at the
        // file.
        QCOMPARE(store.state(), state);
        QCOMPARE(store.flush(), std::nullopt);

        const QByteArray expected = read_file(test::data_dir() + "/" + golden);
        // A stored file that came back empty must not pass as equal to an equally empty result.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(read_file(path_), expected);
        // Nothing else may remain in the folder, such as a temporary file from the write.
        QCOMPARE(listing(dir_), QStringList{"settings.json"});

        SettingsStore again(path_);
        again.load();
        QCOMPARE(again.state(), state);
    }

    // Ten changes about 10 ms apart, from 11 to 20 seconds, must emit ten signals but lead to one
    // write that holds the last value. Each change restarts the delay.
    void a_burst_of_changes_gives_one_write_after_the_last()
    {
        SettingsStore store(path_);
        store.load();
        QSignalSpy changed(&store, &SettingsStore::changed);
        QElapsedTimer since_last;
        for (int i = 1; i <= 10; ++i) {
            store.set_auto_stop_silence_seconds(10 + i);
            // Restarted after each change, so in the end it measures from the last one. Measured
            // from the first, a write that came too early could go unnoticed.
            since_last.start();
            QTest::qWait(10);
        }
        QCOMPARE(changed.count(), 10);
        QTimer* timer = write_timer(store);
        // Checked before the lines that use it, as the search gives null if the timer has another
        // name.
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        // Written as a number to fix the delay itself. The lower bound of 285 ms below is 95 % of
        // it and has to change with it.
        QCOMPARE(timer->interval(), 300);
        QVERIFY(timer->isActive());
        // About 100 ms have passed since the first change, less than the delay, so no file may
        // exist yet.
        QVERIFY(!QFileInfo::exists(path_));

        // Polls while the event loop runs. The limit is far above the delay so that a slow machine
        // does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path_), 3000);
        // Qt's coarse timers may fire up to 5 % early.
        QVERIFY2(since_last.elapsed() >= 285, qPrintable(QString::number(since_last.elapsed())));
        SettingsStore reread(path_);
        reread.load();
        QCOMPARE(reread.state().auto_stop_silence_seconds, 20);

        // Nothing else follows the one write.
        QVERIFY(QFile::remove(path_));
        // The file was removed so that a second write would show by bringing it back; the wait
        // covers a full delay and more.
        QTest::qWait(SettingsStore::WRITE_DELAY_MS + 200);
        QVERIFY(!QFileInfo::exists(path_));
    }

    void flush_writes_a_pending_change_at_once()
    {
        SettingsStore store(path_);
        store.load();
        QCOMPARE(store.flush(), std::nullopt);  // nothing pending: nothing written
        QVERIFY(!QFileInfo::exists(path_));

        store.set_flag(&SettingsState::use_recycle_bin, true);
        QCOMPARE(store.flush(), std::nullopt);
        // flush() has to stop the timer as well as write. Left running, it would write the same
        // change again later.
        QVERIFY(!write_timer(store)->isActive());
        SettingsStore reread(path_);
        reread.load();
        QVERIFY(reread.state().use_recycle_bin);

        // The timer does not write a second time, nor does a second flush.
        QVERIFY(QFile::remove(path_));
        // The change was written, so it is no longer pending and this flush must not recreate the
        // file.
        QCOMPARE(store.flush(), std::nullopt);
        QTest::qWait(SettingsStore::WRITE_DELAY_MS + 200);
        QVERIFY(!QFileInfo::exists(path_));
    }

    // Follows one change through a failed delayed write, a failed flush and a successful one. It
    // must stay in memory and stay pending until it is on disk.
    void a_failed_write_is_reported_and_retried()
    {
        // A regular file where the folder should be stops the write, even for root.
        QVERIFY(write_file(dir_, "not a folder"));
        SettingsStore store(path_);
        store.load();
        QSignalSpy failed(&store, &SettingsStore::write_failed);
        store.set_whisper_threads(2);
        // Nothing is flushed here: the failure has to come from the timer, which fires while this
        // line runs the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 3000);
        const QString error = failed.last().at(0).toString();
        // The message starts with the folder's path, as that is where the write got stuck.
        QVERIFY2(error.startsWith(dir_ + ": "), qPrintable(error));
        QCOMPARE(store.state().whisper_threads, 2);
        // The store must not clear the obstacle away to make room for its folder, nor leave files
        // of its own beside it.
        QCOMPARE(read_file(dir_), QByteArray("not a folder"));
        QCOMPARE(listing(root_.path()), QStringList{"data"});

        // flush() at quit tries the unwritten change again.
        const std::optional<QString> again = store.flush();
        // Makes sure there is a text before the next line reads it.
        QVERIFY(again);
        QCOMPARE(*again, error);
        // flush() reports a failure twice over: in its return value and through the signal, hence
        // the second emission.
        QCOMPARE(failed.count(), 2);

        QVERIFY(QFile::remove(dir_));
        // With the way clear, the same change goes through without a new setter call, and the
        // store creates the folder itself.
        QCOMPARE(store.flush(), std::nullopt);
        SettingsStore reread(path_);
        reread.load();
        QCOMPARE(reread.state().whisper_threads, 2);
        // Success adds no further failure signal.
        QCOMPARE(failed.count(), 2);
    }

    void an_unreadable_file_is_kept_before_the_first_write_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("is_folder");
        QTest::newRow("invalid JSON") << QByteArray("{\"whisper_threads\": 3,") << false;
        QTest::newRow("top-level array") << QByteArray("[1, 2]") << false;
        QTest::newRow("unconvertible member") << QByteArray(R"({"whisper_threads": "many"})") << false;
        // The content is not used in this row: a folder takes the file's place.
        QTest::newRow("not readable as a file") << QByteArray() << true;
    }

    // The user's broken file must not be lost when the store first saves over it. Loading leaves
    // it alone; the first write moves it aside under a name with the time in it, logs a warning
    // and then writes the new file.
    void an_unreadable_file_is_kept_before_the_first_write()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, is_folder);

        if (is_folder) {
            // Makes settings.json itself a folder, which cannot be read as a file. The inner
            // folder shows later that it was moved with its contents.
            QVERIFY(QDir().mkpath(path_ + "/inside"));
        } else {
            QVERIFY(write_file(path_, content));
        }
        SettingsStore store(path_);
        store.load();
        QCOMPARE(store.state(), defaults());
        // Loading leaves it where it is.
        QCOMPARE(listing(dir_), QStringList{"settings.json"});

        // Taken just before and after the write, in whole seconds like the name's ending, so that
        // the ending can be checked against both without a fixed clock.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Has to be set up before the write. The test fails if the warning does not come. The path
        // is escaped because characters such as the dot have a meaning of their own in a pattern.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Could not read " + QRegularExpression::escape(path_) +
                                                "; kept it as " + QRegularExpression::escape(path_) +
                                                "\\.unreadable-\\d+$"));
        store.set_flag(&SettingsState::use_dark_theme, true);
        QCOMPARE(store.flush(), std::nullopt);
        const qint64 after = QDateTime::currentSecsSinceEpoch();

        const QStringList files = listing(dir_);
        QCOMPARE(files.size(), 2);
        // The shorter name is expected first; the kept one is the same name with an ending.
        QCOMPARE(files.at(0), "settings.json");
        const QString kept = files.at(1);
        QVERIFY2(kept.startsWith("settings.json.unreadable-"), qPrintable(kept));
        // An ending that is not a number gives 0, which lies before the start time and fails the
        // next check.
        const qint64 seconds = kept.mid(QString("settings.json.unreadable-").size()).toLongLong();
        QVERIFY(seconds >= before && seconds <= after);
        if (is_folder) {
            QVERIFY(QFileInfo(dir_ + "/" + kept + "/inside").isDir());
        } else {
            // The kept file must hold the very bytes that could not be read, so the user can still
            // repair it.
            QCOMPARE(read_file(dir_ + "/" + kept), content);
        }
        SettingsStore reread(path_);
        reread.load();
        QVERIFY(reread.state().use_dark_theme);

        // Only the first write keeps a copy (an unexpected second warning fails the test).
        store.set_flag(&SettingsState::use_dark_theme, false);
        QCOMPARE(store.flush(), std::nullopt);
        // Still the new file and the one kept copy: the second save replaces a file the store
        // wrote itself and must not set that aside too.
        QCOMPARE(listing(dir_).size(), 2);
    }
};

// Runs the tests with a QCoreApplication, which has the event loop the write timer needs but asks
// for no display. The moc file follows because a class with Q_OBJECT is declared in this source
// file.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
