/*
 * Drives a real SettingsPanel, and its chips, switches and spinner, the way the application's
 * window would: a state goes in through update_state(), and what the user does comes out as
 * signals. The central rule under test is that showing a state emits nothing, while a click, key
 * or choice emits one request and leaves the answer to the next update_state(). Most tests build a
 * Fixture, put spies on its panel, act, then compare signal counts and what the widgets show.
 * Visual tests compare palette colours or read pixels from grabbed images, so they depend on the
 * theme that use_theme() has set for the whole application.
 */
#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "support/activation_keys.h"
#include "support/resolved_colours.h"
#include "theme/theme_palette.h"
#include "theme/themes.h"
#include "ui/components/app_theme.h"
#include "ui/components/model_chip.h"
#include "catalogue/whisper_languages.h"
#include "ui/components/model_download_control.h"
#include "ui/components/settings_panel.h"
#include "view/model_options.h"
#include "ui/components/spinner_label.h"
#include "ui/components/toggle_switch.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QComboBox>
#include <QtTest>
#include <memory>
#include <vector>

using namespace ambrel;

using Availability = QHash<QString, bool>;

using ambrel::test::fill_of;
using ambrel::test::text_of;

namespace {

// The colour a declaration like "background-color: #3f7a5d;" names in `css`.
QColor declared(const QString& css, const QString& property)
{
    // The property must open the text or follow a space, semicolon or brace, so "color" is not
    // found inside "background-color". The colon is optional because a caller may pass it within
    // the property: "border: 1px solid" finds #d6c7ab in "border: 1px solid #d6c7ab;". Just six
    // lower-case hex digits match; without a match the capture is empty and the colour is invalid.
    const QRegularExpression re(QStringLiteral("(?:^|[ ;{])%1:? (#[0-9a-f]{6})").arg(property));
    return QColor(re.match(css).captured(1));
}

}  // namespace
using Preference = std::optional<QString>;

namespace {

// Records every signal the panel declares itself.
class AllSignals {
public:
    // Spies start counting when this object is built, so it has to be created before the action
    // whose silence is being checked, and after any set-up that may emit.
    explicit AllSignals(SettingsPanel* panel)
    {
        // Starting at methodOffset() leaves out what QWidget and QObject declare, such as
        // destroyed or windowTitleChanged, which would add to the count for reasons that have
        // nothing to do with settings.
        const QMetaObject* meta = &SettingsPanel::staticMetaObject;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies_.push_back(std::make_unique<QSignalSpy>(panel, method));
        }
    }
    // Adds up the emissions of all watched signals since construction. Nothing resets the spies,
    // so a test that acts twice compares against the running total.
    int total() const
    {
        int n = 0;
        for (const auto& spy : spies_)
            n += spy->count();
        return n;
    }
    // Lets a test prove that there was something to watch: with no spies at all, total() would be
    // 0 whatever the panel did.
    std::size_t watched() const { return spies_.size(); }

private:
    // QSignalSpy can be neither copied nor moved, so the vector holds pointers and can grow while
    // the spies stay where they are.
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// Owns the panel a test works on. Declare it before the spies and the AllSignals that watch it, so
// that they are destroyed first.
struct Fixture {
    explicit Fixture(const Theme& theme = LIGHT_THEME) : panel(theme, MODEL_OPTIONS)
    {
        // The panel is really shown, at a fixed size, because isVisible(), keyboard focus and
        // grabbed pixels mean little for a window that was never laid out.
        panel.resize(520, 900);
        panel.show();
    }
    template <typename T>
    T* find(const char* name)
    {
        // Searches the whole tree below the panel by type and object name. A wrong type counts as
        // missing too, and qFatal then ends the run with the name, so callers can use the result
        // without a null check.
        auto* child = panel.findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    SettingsPanel panel;
};

// A state with the listed settings on and the large model chosen, used to change many controls in
// one update. It leaves skip_silence at its default, and the "skip silence" row of
// controls_emit_their_requests expects that switch to be on after this state.
SettingsState everything_on()
{
    SettingsState state;
    state.use_dark_theme = true;
    state.enable_live_transcription = true;
    state.auto_start_on_launch = true;
    state.translate_to_english = true;
    state.auto_copy_after_transcription = true;
    state.auto_stop_on_silence = true;
    // Within the 3 to 30 that the spin box accepts, so this value is shown as it is. Tests of
    // clamping replace it.
    state.auto_stop_silence_seconds = 12;
    state.use_recycle_bin = true;
    state.preferred_model_name = LARGE_MODEL_NAME;
    return state;
}

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", and calls
// init() before each row. A dark row therefore cannot leave its theme behind for the next one.
class SettingsPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts in the light theme, as the application does.
    void init() { use_theme(LIGHT_THEME); }

    // Checks the panel as built, before any update_state(): the rows that depend on a setting must
    // start hidden, or they would flash up until the first state arrives.
    void construction()
    {
        Fixture f;
        QCOMPARE(f.panel.objectName(), QStringLiteral("DesktopSettingsPanel"));
        QCOMPARE(f.panel.property("role").toString(), QStringLiteral("card"));
        QCOMPARE(f.find<QLabel>("header_label")->text(), QStringLiteral("Recording settings"));
        QCOMPARE(f.find<QPushButton>("toggle_button")->text(), QStringLiteral("Hide"));
        // isHidden() asks about the widget's own flag, whereas isVisible() would also be false if
        // a parent were hidden.
        QVERIFY(f.find<QLabel>("auto_stop_duration_label")->isHidden());
        QVERIFY(f.find<QWidget>("auto_stop_controls")->isHidden());
        QVERIFY(f.find<QPushButton>("empty_trash_button")->isHidden());
        // The label is the minus sign U+2212, not the hyphen on the keyboard, so a search for "-"
        // does not find this button.
        QCOMPARE(f.find<QPushButton>("decrement_button")->text(), QStringLiteral("\u2212"));
        auto* seconds = f.find<QSpinBox>("auto_stop_seconds");
        QCOMPARE(seconds->minimum(), 3);
        QCOMPARE(seconds->maximum(), 30);
        QCOMPARE(seconds->suffix(), QStringLiteral(" s"));
        // Four chips in the order of MODEL_OPTIONS. The tests that go by index rely on the quick
        // model coming first, the average one second and the large one third.
        QCOMPARE(f.panel.model_chips().size(), 4);
        QCOMPARE(f.panel.model_chips().at(0)->option().label, QStringLiteral("Quicker"));
        QCOMPARE(f.panel.model_chips().at(2)->option().name, LARGE_MODEL_NAME);

        // Expanding is a call from outside; a click on the toggle button just asks for it, as
        // other_requests() checks. The button's text follows the call and names what the next
        // click would do.
        f.panel.set_expanded(false);
        QCOMPARE(f.find<QPushButton>("toggle_button")->text(), QStringLiteral("Show"));
        f.panel.set_expanded(true);
        QCOMPARE(f.find<QPushButton>("toggle_button")->text(), QStringLiteral("Hide"));
    }

    void controls_emit_their_requests_data()
    {
        // Each row ties a switch's object name to the settings field it must report and to the
        // text beside it. A new switch in the panel needs a row here to be covered.
        QTest::addColumn<QString>("control");
        QTest::addColumn<SettingsFlag>("member");
        QTest::addColumn<QString>("label");
        QTest::newRow("theme") << "theme_switch" << &SettingsState::use_dark_theme << "Use dark theme";
        QTest::newRow("live") << "live_switch" << &SettingsState::enable_live_transcription
                              << "Live transcription preview";
        QTest::newRow("auto start") << "auto_start_switch" << &SettingsState::auto_start_on_launch
                                    << "Start recording when app opens";
        QTest::newRow("translate") << "translate_switch" << &SettingsState::translate_to_english
                                   << "Translate transcriptions to English";
        QTest::newRow("auto copy") << "auto_copy_switch" << &SettingsState::auto_copy_after_transcription
                                   << "Auto copy after transcription";
        QTest::newRow("auto stop") << "auto_stop_switch" << &SettingsState::auto_stop_on_silence
                                   << "Auto-stop recording when silent";
        QTest::newRow("recycle bin") << "recycle_switch" << &SettingsState::use_recycle_bin << "Enable recycle bin";
        QTest::newRow("skip silence") << "skip_silence_switch" << &SettingsState::skip_silence
                                      << "Skip silence (voice detection)";
    }

    // Without the detector model the switch cannot do anything: off and greyed
    // whatever the setting, with the model's download beside it.
    void skip_silence_follows_the_detector_model_data()
    {
        // shown_on is the setting and the model's presence taken together: a setting that is on
        // with the model missing still shows off.
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("model_here");
        QTest::addColumn<bool>("shown_on");
        QTest::newRow("on, model here") << true << true << true;
        QTest::newRow("off, model here") << false << true << false;
        QTest::newRow("on, model missing") << true << false << false;
    }
    void skip_silence_follows_the_detector_model()
    {
        QFETCH(bool, setting);
        QFETCH(bool, model_here);
        QFETCH(bool, shown_on);
        Fixture f;
        SettingsState state;
        state.skip_silence = setting;
        // Watching begins before the update, so a switch that is forced off because its model is
        // missing is caught if it reports that as a click.
        AllSignals all(&f.panel);
        f.panel.update_state(state, {{DETECTOR_MODEL_NAME, model_here}});
        auto* toggle = f.panel.findChild<ToggleSwitch*>("skip_silence_switch");
        QCOMPARE(toggle->isChecked(), shown_on);
        QCOMPARE(toggle->isEnabled(), model_here);
        // isVisibleTo() tells whether the control would show whenever the panel does, so the
        // answer does not depend on the panel's own visibility.
        QCOMPARE(f.panel.download_control(DETECTOR_MODEL_NAME)->isVisibleTo(&f.panel), !model_here);
        QCOMPARE(all.total(), 0);

        QSignalSpy requested(&f.panel, &SettingsPanel::model_download_requested);
        if (!model_here) {
            // The button is looked up below this model's own control, because the download
            // controls of different models use the same object name for it. A search from the
            // panel could return another model's button.
            f.panel.download_control(DETECTOR_MODEL_NAME)->findChild<QPushButton*>("download_button")->click();
            QCOMPARE(requested.size(), 1);
            QCOMPARE(requested[0][0].toString(), DETECTOR_MODEL_NAME);
        }
    }

    // A model that cannot translate shows the switch off and greyed, whatever the
    // setting, and says why; a Parakeet model says it detects the language. Choosing
    // a Whisper model again shows the setting as it was.
    void the_chosen_model_limits_translation_and_language_data()
    {
        // The last row is a file name without a catalogue entry: nothing is known against it, so
        // translation stays possible and no note appears.
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("translates");
        QTest::addColumn<QString>("note");  // under the language row; empty: hidden
        QTest::newRow("Whisper") << AVERAGE_MODEL_NAME << true << QString();
        QTest::newRow("Parakeet") << PARAKEET_MODEL_NAME << false
                                  << QStringLiteral("The Precise model detects the spoken language itself.");
        QTest::newRow("a file the catalogue lacks") << QStringLiteral("ggml-base.bin") << true << QString();
    }
    void the_chosen_model_limits_translation_and_language()
    {
        QFETCH(QString, model);
        QFETCH(bool, translates);
        QFETCH(QString, note);
        Fixture f;
        SettingsState state;
        state.translate_to_english = true;
        state.language = QStringLiteral("ja");
        state.preferred_model_name = model;
        AllSignals all(&f.panel);
        f.panel.update_state(state);
        // Checked and enabled go together here: a model that cannot translate has to show the
        // switch off even though the state says translate_to_english is true.
        auto* toggle = f.panel.findChild<ToggleSwitch*>("translate_switch");
        QCOMPARE(toggle->isChecked(), translates);
        QCOMPARE(toggle->isEnabled(), translates);
        auto* translate_note = f.find<QLabel>("translate_note");
        QCOMPARE(translate_note->isVisibleTo(&f.panel), !translates);
        if (!translates)
            QCOMPARE(translate_note->text(), QStringLiteral("The Precise model does not translate."));
        auto* language_note = f.find<QLabel>("language_note");
        QCOMPARE(language_note->isVisibleTo(&f.panel), !note.isEmpty());
        if (!note.isEmpty())
            QCOMPARE(language_note->text(), note);
        // The language stays chosen, for the Whisper models.
        QCOMPARE(f.find<QComboBox>("language_combo")->currentData().toString(), QStringLiteral("ja"));
        // Switching the toggle off on behalf of the model must stay silent. A signal here would
        // report the model's limit as a choice made by the user.
        QCOMPARE(all.total(), 0);

        // Only the model name changes; translate_to_english is still true in the state. The switch
        // comes back on because the panel reads the state again instead of keeping the off
        // position it showed before.
        state.preferred_model_name = QUICK_MODEL_NAME;
        f.panel.update_state(state);
        QVERIFY(toggle->isChecked());
        QVERIFY(toggle->isEnabled());
        QVERIFY(!translate_note->isVisibleTo(&f.panel));
        QVERIFY(!language_note->isVisibleTo(&f.panel));
    }

    // A click emits the new state at once; the window's following update_state
    // sets the same value again without a second emission.
    void controls_emit_their_requests()
    {
        QFETCH(QString, control);
        QFETCH(SettingsFlag, member);
        QFETCH(QString, label);
        Fixture f;
        auto* toggle = f.panel.findChild<ToggleSwitch*>(control);
        QVERIFY(toggle);
        QCOMPARE(toggle->row_label()->text(), label);
        QCOMPARE(toggle->accessibleName(), label);
        QSignalSpy spy(&f.panel, &SettingsPanel::switch_toggled);
        AllSignals all(&f.panel);

        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, 4));  // the whole widget is the hit area
        QCOMPARE(spy.count(), 1);
        // The signal carries a pointer to the SettingsState member, so one signal serves all the
        // switches, and this comparison finds a switch that is wired to the wrong field.
        QVERIFY(spy.at(0).at(0).value<SettingsFlag>() == member);
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        // The total over all signals is 1 as well, so the click set off no second request beside
        // switch_toggled.
        QCOMPARE(all.total(), 1);

        // This state changes several other controls along with the clicked one, and the total
        // still has to stay at 1.
        f.panel.update_state(everything_on());
        QCOMPARE(all.total(), 1);
        QVERIFY(toggle->isChecked());
    }

    void other_requests()
    {
        Fixture f;
        QSignalSpy toggle(&f.panel, &SettingsPanel::toggle_requested);
        QSignalSpy delete_all(&f.panel, &SettingsPanel::delete_all_requested);
        QSignalSpy empty_trash(&f.panel, &SettingsPanel::empty_trash_requested);
        f.find<QPushButton>("toggle_button")->click();
        f.find<QPushButton>("delete_all_button")->click();
        // This button is hidden while the recycle bin is off. click() works on a hidden button and
        // is refused just by a disabled one, so the connection can be tested without setting a
        // state.
        f.find<QPushButton>("empty_trash_button")->click();
        QCOMPARE(toggle.count(), 1);
        QCOMPARE(delete_all.count(), 1);
        QCOMPARE(empty_trash.count(), 1);
    }

    void the_spoken_language_is_chosen_from_every_language_by_name()
    {
        Fixture f;
        auto* combo = f.find<QComboBox>("language_combo");
        QCOMPARE(combo->accessibleName(), QString("Spoken language"));
        // One entry more than the languages: the first is automatic detection, whose data is empty
        // and which is reported as an absent language.
        QCOMPARE(combo->count(), int(whisper_languages().size()) + 1);
        QCOMPARE(combo->itemText(0), QString("Detect automatically"));
        QCOMPARE(combo->itemData(0).toString(), QString());
        QStringList names;
        for (int i = 1; i < combo->count(); ++i)
            names << combo->itemText(i);
        QStringList sorted = names;
        // The names are compared in the order of the current locale, not by code point, so the
        // test sorts them the same way. The automatic entry at index 0 is left out, as it stays on
        // top whatever its text.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        QCOMPARE(names, sorted);
        QVERIFY(names.contains("German") && names.contains("Cantonese"));

        // The state shows without a word; a choice says its code.
        QSignalSpy changed(&f.panel, &SettingsPanel::language_changed);
        SettingsState state;
        state.language = "de";
        f.panel.update_state(state);
        QCOMPARE(combo->currentText(), QString("German"));
        QCOMPARE(changed.size(), 0);
        // Two choices in a row, each with its own emission: the code "yue" for Cantonese first,
        // then an empty optional for the automatic entry, not an empty string.
        combo->setCurrentIndex(combo->findData("yue"));
        combo->setCurrentIndex(0);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed[0][0].value<std::optional<QString>>(), std::optional<QString>("yue"));
        QCOMPARE(changed[1][0].value<std::optional<QString>>(), std::optional<QString>());
    }

    void a_missing_model_offers_its_download()
    {
        using Stage = ModelDownloadView::Stage;
        Fixture f;
        // A model that the map does not name counts as present. That is why naming the average
        // model alone as missing leaves the default model without a download offer.
        f.panel.update_state(SettingsState{}, {{AVERAGE_MODEL_NAME, false}});
        ModelDownloadControl* control = f.panel.download_control(AVERAGE_MODEL_NAME);
        QVERIFY(control->isVisibleTo(&f.panel));
        QVERIFY(!f.panel.download_control(DEFAULT_MODEL_NAME)->isVisibleTo(&f.panel));
        auto* download = control->findChild<QPushButton*>("download_button");
        auto* cancel = control->findChild<QPushButton*>("cancel_download_button");
        auto* status = control->findChild<QLabel*>("download_status");
        QSignalSpy requested(&f.panel, &SettingsPanel::model_download_requested);
        QSignalSpy cancelled(&f.panel, &SettingsPanel::model_download_cancel_requested);

        // The control counts 1024 * 1024 bytes as a megabyte: 190 of them must read "190.0 MB",
        // where a count in millions would give 199.2.
        const qint64 mb = 1024 * 1024;
        // One stage of a download with what the control must show for it. An empty text stands for
        // a hidden widget, which lets a single loop check both visibility and wording.
        struct Step {
            ModelDownloadView view;
            QString button;  // empty: hidden
            QString status;  // empty: hidden
            bool cancel;
        };
        // The steps run on the same control in this order, so each also proves that the one before
        // left nothing behind. A size of -1 is unknown and drops out of the button's text; 19 of
        // 190 MB gives 10%; a failure brings the button back, with the reason as status.
        const Step steps[] = {
            {{Stage::Offer, -1, 0, -1, {}}, "Download", "", false},
            {{Stage::Offer, 190 * mb, 0, -1, {}}, "Download (190.0 MB)", "", false},
            {{Stage::Running, 190 * mb, 19 * mb, 190 * mb, {}}, "", "10% (19.0 of 190.0 MB)", true},
            {{Stage::Failed, 190 * mb, 19 * mb, 190 * mb, "The server answered 503."}, "Download (190.0 MB)",
             "The server answered 503.", false},
        };
        for (const Step& step : steps) {
            f.panel.set_model_download(AVERAGE_MODEL_NAME, step.view);
            QCOMPARE(download->isVisibleTo(control), !step.button.isEmpty());
            if (!step.button.isEmpty())
                QCOMPARE(download->text(), step.button);
            QCOMPARE(status->isVisibleTo(control), !step.status.isEmpty());
            // Compared even when the label is hidden, so the text has to be emptied as well.
            QCOMPARE(status->text(), step.status);
            QCOMPARE(cancel->isVisibleTo(control), step.cancel);
        }
        // The last step was a failure, so the cancel button is hidden by now; click() reaches it
        // all the same. Both requests must carry the name of the model they belong to.
        download->click();
        cancel->click();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested[0][0].toString(), AVERAGE_MODEL_NAME);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled[0][0].toString(), AVERAGE_MODEL_NAME);

        // Once the model is there, nothing is offered.
        f.panel.update_state(SettingsState{}, {});
        // The control was last told of a failed download, but a model that is present outranks
        // that stage and hides the control.
        QVERIFY(!control->isVisibleTo(&f.panel));
    }

    void update_state_emits_nothing()
    {
        Fixture f;
        AllSignals all(&f.panel);
        // Ten is the number of signals SettingsPanel declares, and the other tests spy on each of
        // them by name. Adding a signal to the panel makes this line fail until the number is
        // raised, a reminder to test the new one.
        QCOMPARE(all.watched(), std::size_t(10));
        SettingsState state = everything_on();
        state.auto_stop_silence_seconds = 45;  // shown clamped, still silent
        f.panel.update_state(state, {{AVERAGE_MODEL_NAME, false}});
        // The default state between the two full ones makes the controls change back and forth,
        // since setting a value that is already shown would emit nothing in any case.
        f.panel.update_state(SettingsState{});
        f.panel.update_state(state);
        QCOMPARE(all.total(), 0);

        for (const char* name : {"theme_switch", "live_switch", "auto_start_switch", "translate_switch",
                                 "auto_copy_switch", "auto_stop_switch", "recycle_switch"})
            QVERIFY2(f.find<ToggleSwitch>(name)->isChecked(), name);
        // The 45 seconds of the state appear as the maximum of 30, and the total above shows that
        // the correction was not sent out as a change.
        QCOMPARE(f.find<QSpinBox>("auto_stop_seconds")->value(), 30);
        QVERIFY(f.panel.model_chip(LARGE_MODEL_NAME)->is_active());
    }

    void the_audio_source_is_one_of_three_choices_data()
    {
        // In each row the chosen source differs from the one set. Choosing the entry that is
        // already current would not change the index, so there would be no signal to check.
        QTest::addColumn<AudioSource>("setting");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<AudioSource>("chosen");
        QTest::newRow("microphone") << AudioSource::Microphone << "Microphone" << AudioSource::Both;
        QTest::newRow("computer's sound") << AudioSource::System << "Computer's sound" << AudioSource::Microphone;
        QTest::newRow("both") << AudioSource::Both << "Microphone and computer's sound" << AudioSource::System;
    }

    // The state shows without a word; a choice is a request, which the window's
    // following update_state answers without a second one.
    void the_audio_source_is_one_of_three_choices()
    {
        QFETCH(AudioSource, setting);
        QFETCH(QString, shown);
        QFETCH(AudioSource, chosen);
        Fixture f;
        auto* combo = f.find<QComboBox>("audio_source_combo");
        QCOMPARE(combo->accessibleName(), QStringLiteral("Record"));
        QCOMPARE(f.find<QLabel>("audio_source_label")->buddy(), combo);
        QCOMPARE(combo->count(), 3);
        QVERIFY(f.find<QLabel>("audio_source_note")->isHidden());
        QSignalSpy requested(&f.panel, &SettingsPanel::audio_source_changed);
        AllSignals all(&f.panel);

        SettingsState state;
        state.audio_source = setting;
        f.panel.update_state(state);
        QCOMPARE(combo->currentText(), shown);
        QCOMPARE(all.total(), 0);

        // The entries hold the enum value as an int, so findData() needs the same conversion.
        // Going by value keeps the test independent of the entries' order.
        combo->setCurrentIndex(combo->findData(int(chosen)));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested[0][0].value<AudioSource>(), chosen);
        state.audio_source = chosen;
        f.panel.update_state(state);
        // One signal in total: the choice itself. The state that follows carries the same source,
        // and showing it adds none.
        QCOMPARE(all.total(), 1);
    }

    void the_computers_sound_can_be_unavailable_data()
    {
        QTest::addColumn<AudioSource>("setting");
        QTest::newRow("microphone chosen") << AudioSource::Microphone;
        QTest::newRow("computer's sound chosen") << AudioSource::System;
        QTest::newRow("both chosen") << AudioSource::Both;
    }

    // Only the microphone can be chosen then; a setting that needs the computer's
    // sound stays shown, the note saying why it cannot record.
    void the_computers_sound_can_be_unavailable()
    {
        QFETCH(AudioSource, setting);
        const QString reason = QStringLiteral("The sound server offers no recording of the computer's sound.");
        Fixture f;
        auto* combo = f.find<QComboBox>("audio_source_combo");
        auto* note = f.find<QLabel>("audio_source_note");
        SettingsState state;
        state.audio_source = setting;
        f.panel.update_state(state);
        QSignalSpy requested(&f.panel, &SettingsPanel::audio_source_changed);
        AllSignals all(&f.panel);
        // Reads which entries can be chosen from the items of the combo's model. The combo as a
        // whole stays enabled, so its own isEnabled() would not tell.
        const auto enabled_choices = [combo] {
            QList<AudioSource> enabled;
            const auto* model = qobject_cast<QStandardItemModel*>(combo->model());
            for (int i = 0; i < combo->count(); ++i) {
                if (model->item(i)->isEnabled())
                    enabled << AudioSource(combo->itemData(i).toInt());
            }
            return enabled;
        };

        f.panel.set_computer_sound_unavailable(reason);
        QCOMPARE(enabled_choices(), QList<AudioSource>{AudioSource::Microphone});
        QVERIFY(combo->isEnabled());
        // Greying an entry does not move the selection away from it: the user's setting remains
        // shown although it cannot be used at the moment.
        QCOMPARE(combo->currentData().value<int>(), int(setting));
        QVERIFY(note->isVisibleTo(&f.panel));
        QCOMPARE(note->text(), reason);
        QCOMPARE(note->property("textRole").toString(), QStringLiteral("muted"));
        for (AudioSource greyed : {AudioSource::System, AudioSource::Both})
            QCOMPARE(combo->itemData(combo->findData(int(greyed)), Qt::ToolTipRole).toString(), reason);
        QCOMPARE(all.total(), 0);
        // The window's next state keeps them greyed.
        f.panel.update_state(state);
        QCOMPARE(enabled_choices(), QList<AudioSource>{AudioSource::Microphone});

        // The keyboard passes over the greyed choices to the microphone.
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up})
            QTest::keyClick(combo, key);
        // Down finds no enabled entry below and changes nothing; the first Up skips what is greyed
        // and lands on the microphone; the second has nowhere left to go. From "both", that is one
        // move past "system" and one signal; from the microphone it is none.
        QCOMPARE(combo->currentData().value<int>(), int(AudioSource::Microphone));
        QCOMPARE(requested.size(), setting == AudioSource::Microphone ? 0 : 1);
        if (!requested.isEmpty())
            QCOMPARE(requested[0][0].value<AudioSource>(), AudioSource::Microphone);

        // Earlier signals are dropped so that the count below belongs to the single key press
        // after the sound has become available again.
        requested.clear();
        // An empty reason means available: the entries are enabled again, and note and tooltips go
        // with the reason.
        f.panel.set_computer_sound_unavailable(QString());
        QCOMPARE(enabled_choices(), (QList<AudioSource>{AudioSource::Microphone, AudioSource::System, AudioSource::Both}));
        QVERIFY(!note->isVisibleTo(&f.panel));
        QCOMPARE(combo->itemData(combo->findData(int(AudioSource::System)), Qt::ToolTipRole).toString(), QString());
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested[0][0].value<AudioSource>(), AudioSource::System);
    }

    void greyed_choices_look_greyed_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The style sheet gives the list one text colour, which would draw a greyed choice
    // as one that can be made.
    void greyed_choices_look_greyed()
    {
        QFETCH(bool, dark);
        const Theme& theme = get_theme(dark);
        use_theme(theme);
        Fixture f(theme);
        f.panel.set_computer_sound_unavailable(QStringLiteral("No computer's sound here."));
        auto* combo = f.find<QComboBox>("audio_source_combo");
        // The list has to be open to be laid out and painted with its style. It is grabbed into an
        // image before the popup closes, and the row rectangles computed afterwards refer to that
        // image.
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        const QImage image = list->viewport()->grab().toImage();
        combo->hidePopup();
        // Collects every colour found in one row. The tests ask whether a colour is contained, not
        // whether it is the whole set, because the background and the smoothed edges of the
        // letters add colours of their own.
        const auto colours_in_row = [&](AudioSource source) {
            // Only what the list shows: its rows may reach past its width.
            const QRect row = list->visualRect(list->model()->index(combo->findData(int(source)), 0)) & image.rect();
            QSet<QRgb> colours;
            for (int y = row.top(); y <= row.bottom(); ++y) {
                for (int x = row.left(); x <= row.right(); ++x)
                    colours.insert(image.pixelColor(x, y).rgb());
            }
            return colours;
        };
        const QRgb text = QColor(theme.palette.text).rgb();
        const QRgb muted = QColor(theme.palette.text_muted).rgb();
        QVERIFY(colours_in_row(AudioSource::Microphone).contains(text));
        for (AudioSource greyed : {AudioSource::System, AudioSource::Both}) {
            const QSet<QRgb> colours = colours_in_row(greyed);
            QVERIFY(colours.contains(muted));
            // Finding the muted colour is not enough, as it might come from something beside the
            // text, so the normal text colour must be absent too.
            QVERIFY(!colours.contains(text));
        }
    }

    void seconds_are_clamped_data()
    {
        // At 3 and 30 a step further leaves the value alone and emits nothing. One step inside, 5
        // to 4 and 29 to 30, the value moves and is reported once; 29 also shows that the maximum
        // itself can be reached.
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("emitted");
        QTest::newRow("minus at 3") << 3 << "decrement_button" << 3 << 0;
        QTest::newRow("plus at 30") << 30 << "increment_button" << 30 << 0;
        QTest::newRow("minus") << 5 << "decrement_button" << 4 << 1;
        QTest::newRow("plus") << 29 << "increment_button" << 30 << 1;
    }

    void seconds_are_clamped()
    {
        QFETCH(int, start);
        QFETCH(QString, button);
        QFETCH(int, expected);
        QFETCH(int, emitted);
        Fixture f;
        SettingsState state;
        // Needed for the clicks to count: with auto-stop off the step buttons are disabled, and
        // click() does nothing on a disabled button.
        state.auto_stop_on_silence = true;
        state.auto_stop_silence_seconds = start;
        f.panel.update_state(state);
        QSignalSpy spy(&f.panel, &SettingsPanel::auto_stop_seconds_changed);
        f.panel.findChild<QPushButton*>(button)->click();
        QCOMPARE(f.find<QSpinBox>("auto_stop_seconds")->value(), expected);
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(spy.at(0).at(0).toInt(), expected);
    }

    void update_state_clamps_the_seconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("shown");
        // A state may hold a number outside the panel's range: 1 is shown as 3 and 99 as 30. The
        // panel corrects what it shows and does not announce a change, since the user made none.
        QTest::newRow("below") << 1 << 3;
        QTest::newRow("above") << 99 << 30;
        QTest::newRow("inside") << 7 << 7;
    }

    void update_state_clamps_the_seconds()
    {
        QFETCH(int, seconds);
        QFETCH(int, shown);
        Fixture f;
        QSignalSpy spy(&f.panel, &SettingsPanel::auto_stop_seconds_changed);
        SettingsState state;
        state.auto_stop_silence_seconds = seconds;
        f.panel.update_state(state);
        QCOMPARE(f.find<QSpinBox>("auto_stop_seconds")->value(), shown);
        QCOMPARE(spy.count(), 0);
    }

    void auto_stop_controls_follow_the_setting()
    {
        Fixture f;
        auto* label = f.find<QLabel>("auto_stop_duration_label");
        auto* controls = f.find<QWidget>("auto_stop_controls");
        // The three inputs are checked one by one, as each of them could otherwise change the
        // seconds of a setting that is off.
        QList<QWidget*> inputs{f.find<QWidget>("auto_stop_seconds"), f.find<QWidget>("decrement_button"),
                               f.find<QWidget>("increment_button")};
        f.panel.update_state(SettingsState{});
        QVERIFY(label->isHidden() && controls->isHidden());
        for (QWidget* input : inputs)
            QVERIFY(!input->isEnabled());

        // Flipping the switch shows the controls at once; enabling waits for the state.
        QTest::mouseClick(f.find<ToggleSwitch>("auto_stop_switch"), Qt::LeftButton);
        QVERIFY(label->isVisible() && controls->isVisible());
        // The click is a request that has not been answered yet. The inputs become usable when a
        // state confirms it.
        QVERIFY(!inputs.first()->isEnabled());
        SettingsState on;
        on.auto_stop_on_silence = true;
        f.panel.update_state(on);
        for (QWidget* input : inputs)
            QVERIFY(input->isEnabled());
    }

    void recycle_bin_buttons()
    {
        Fixture f;
        auto* delete_all = f.find<QPushButton>("delete_all_button");
        auto* empty_trash = f.find<QPushButton>("empty_trash_button");
        f.panel.update_state(SettingsState{});
        QVERIFY(delete_all->isVisible());
        // Emptying is offered just while the recycle bin is in use, whereas deleting all
        // recordings is offered in both cases.
        QVERIFY(empty_trash->isHidden());
        SettingsState on;
        on.use_recycle_bin = true;
        f.panel.update_state(on);
        QVERIFY(delete_all->isVisible());
        QVERIFY(empty_trash->isVisible());
    }

    void chip_availability_and_activity_data()
    {
        // The expected lists follow the order quick, average, large. A model missing from the map
        // is available; an absent or empty preference makes the quick chip active; a preference
        // that no chip stands for leaves all three inactive.
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<Preference>("preferred");
        QTest::addColumn<QList<bool>>("available");
        QTest::addColumn<QList<bool>>("active");
        const QList<bool> all{true, true, true};
        QTest::newRow("no map, absent preference") << QHash<QString, bool>{} << std::optional<QString>()
                                                   << all << QList<bool>{true, false, false};
        QTest::newRow("empty preference") << QHash<QString, bool>{} << std::optional<QString>(QString()) << all
                                          << QList<bool>{true, false, false};
        QTest::newRow("map naming some")
            << QHash<QString, bool>{{AVERAGE_MODEL_NAME, false}, {LARGE_MODEL_NAME, true}}
            << std::optional<QString>(LARGE_MODEL_NAME) << QList<bool>{true, false, true}
            << QList<bool>{false, false, true};
        QTest::newRow("unknown preference") << QHash<QString, bool>{{QUICK_MODEL_NAME, false}}
                                            << std::optional<QString>(QStringLiteral("other.bin"))
                                            << QList<bool>{false, true, true} << QList<bool>{false, false, false};
    }

    void chip_availability_and_activity()
    {
        // QFETCH is a macro, and the comma in QHash<QString, bool> would split its arguments,
        // hence the alias for the type.
        QFETCH(Availability, availability);
        QFETCH(Preference, preferred);
        QFETCH(QList<bool>, available);
        QFETCH(QList<bool>, active);
        Fixture f;
        SettingsState state;
        state.preferred_model_name = preferred;
        f.panel.update_state(state, availability);
        // Looks at the first three of the panel's four chips, the ones the rows have values for.
        for (int i = 0; i < 3; ++i) {
            ModelChip* chip = f.panel.model_chips().at(i);
            QCOMPARE(chip->is_available(), available.at(i));
            // An unavailable chip is disabled as a widget, so keyboard and mouse are both shut
            // out, and its cursor stops promising a click.
            QCOMPARE(chip->isEnabled(), available.at(i));
            QCOMPARE(chip->cursor().shape(), available.at(i) ? Qt::PointingHandCursor : Qt::ArrowCursor);
            QCOMPARE(chip->is_active(), active.at(i));
        }
    }

    void chip_clicks()
    {
        Fixture f;
        SettingsState state;  // the quick model is active
        f.panel.update_state(state, {{LARGE_MODEL_NAME, false}});
        QSignalSpy selected(&f.panel, &SettingsPanel::model_selected);
        ModelChip* quick = f.panel.model_chip(QUICK_MODEL_NAME);
        ModelChip* average = f.panel.model_chip(AVERAGE_MODEL_NAME);
        ModelChip* large = f.panel.model_chip(LARGE_MODEL_NAME);

        QTest::mouseClick(quick, Qt::LeftButton);  // already active: still a request
        QTest::mouseClick(average, Qt::LeftButton);
        QTest::mouseClick(average, Qt::RightButton);
        QTest::mouseClick(large, Qt::LeftButton);  // unavailable
        // Two of the four clicks count. The right button is ignored, and the chip of the
        // unavailable model is disabled.
        QCOMPARE(selected.count(), 2);
        QCOMPARE(selected.at(0).at(0).toString(), QUICK_MODEL_NAME);
        QCOMPARE(selected.at(1).at(0).toString(), AVERAGE_MODEL_NAME);

        f.panel.set_model_loading(AVERAGE_MODEL_NAME, true);
        // Loading belongs to one chip: marking the average model must leave the others as they
        // are.
        QVERIFY(average->is_loading() && !quick->is_loading() && !large->is_loading());
        QVERIFY(!average->isEnabled());
        QTest::mouseClick(average, Qt::LeftButton);
        QCOMPARE(selected.count(), 2);

        // A state arriving during the load enables the chip; it still refuses clicks.
        f.panel.update_state(state);
        // Being enabled and being busy are separate here: update_state() sets the first from
        // availability, so the chip itself has to turn down clicks and keys while it is loading.
        QVERIFY(average->isEnabled());
        QTest::mouseClick(average, Qt::LeftButton);
        QTest::keyClick(average, Qt::Key_Space);
        QCOMPARE(selected.count(), 2);

        // The call is applied to all chips, each comparing the name with its own. A name that none
        // of them has therefore ends the loading of the chip that was busy, and that chip takes
        // clicks again below.
        f.panel.set_model_loading(QStringLiteral("no-such-model.bin"), true);
        for (ModelChip* chip : f.panel.model_chips()) {
            QVERIFY(!chip->is_loading());
            QVERIFY(chip->findChild<SpinnerLabel*>()->isHidden());
        }
        QTest::mouseClick(average, Qt::LeftButton);
        QCOMPARE(selected.count(), 3);
    }

    void chip_loading_shows_the_spinner()
    {
        Fixture f;
        ModelChip* chip = f.panel.model_chip(AVERAGE_MODEL_NAME);
        auto* spinner = chip->findChild<SpinnerLabel*>(QStringLiteral("chip_spinner"));
        QVERIFY(spinner->isHidden());
        f.panel.set_model_loading(AVERAGE_MODEL_NAME, true);
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->is_running());
        f.panel.set_model_loading(AVERAGE_MODEL_NAME, false);
        QVERIFY(spinner->isHidden());
        // Hiding the label is not enough; its animation must have stopped too.
        QVERIFY(!spinner->is_running());
        QVERIFY(chip->isEnabled());
    }

    // The chip's border reaches its children through its sheet; the spinner, like the
    // labels, draws no box of it around the frame.
    void chip_spinner_draws_no_box()
    {
        Fixture f;
        f.panel.update_state(SettingsState{});  // the quick chip is active
        ModelChip* chip = f.panel.model_chip(QUICK_MODEL_NAME);
        chip->set_loading(true);
        // Gives the layout a chance to place the spinner that has just appeared; its geometry is
        // read right after this.
        QCoreApplication::processEvents();
        auto* spinner = chip->findChild<SpinnerLabel*>(QStringLiteral("chip_spinner"));
        const QImage image = chip->grab(spinner->geometry()).toImage();
        const QColor background(LIGHT_THEME.palette.success);
        // The middle of the left edge and of the top edge are where a border would run and where
        // the frame's character does not reach. Both must have the plain fill of an active chip.
        QCOMPARE(image.pixelColor(0, image.height() / 2), background);
        QCOMPARE(image.pixelColor(image.width() / 2, 0), background);
    }

    void spinner_frames()
    {
        // Tested without a chip around it: hidden when built, shown with its first frame by
        // start(), emptied and hidden again by stop().
        SpinnerLabel spinner;
        QVERIFY(spinner.isHidden());
        QCOMPARE(spinner.alignment(), Qt::AlignCenter);
        spinner.start();
        QVERIFY(!spinner.isHidden());
        QCOMPARE(spinner.text(), QStringLiteral("⠋"));
        // The first tick shows the first frame again; the second moves on.
        QTRY_COMPARE_WITH_TIMEOUT(spinner.text(), QStringLiteral("⠙"), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(spinner.text(), QStringLiteral("⠹"), 2000);
        // Starting a spinner that is already running goes back to the first frame instead of
        // carrying on from the current one.
        spinner.start();
        QCOMPARE(spinner.text(), QStringLiteral("⠋"));
        spinner.stop();
        QVERIFY(spinner.text().isEmpty());
        QVERIFY(spinner.isHidden());
    }

    void chip_looks_data()
    {
        // The columns hold style sheet text, from which chip_looks() takes the colours through
        // declared(). The font sizes in them are not compared; the label's size has a check of its
        // own.
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("chip_sheet");
        QTest::addColumn<QString>("label_sheet");
        QTest::addColumn<QString>("description_sheet");
        QTest::addColumn<QString>("spinner_sheet");
        QTest::newRow("light active") << false << true << true
                                      << "background-color: #3f7a5d; border: 1px solid #d6c7ab; border-radius: 16px;"
                                      << "color: #f3e6cf; font-size: 16px; font-weight: 400;"
                                      << "color: #f3e6cf; font-size: 12px;" << "color: #f3e6cf; font-size: 12px;";
        QTest::newRow("light inactive") << false << false << true
                                        << "background-color: #f3e6cf; border: 1px solid #d6c7ab; border-radius: 16px;"
                                        << "color: #26352c; font-size: 16px; font-weight: 400;"
                                        << "color: #70664f; font-size: 12px;" << "color: #26352c; font-size: 12px;";
        QTest::newRow("dark unavailable") << true << false << false
                                          << "background-color: #1c2d24; border: 1px solid #284134; border-radius: 16px;"
                                          << "color: #b3a482; font-size: 16px; font-weight: 400;"
                                          << "color: #b3a482; font-size: 12px;" << "color: #f2e5cc; font-size: 12px;";
        // A chosen model that is missing (a first start): no success colour behind its texts.
        QTest::newRow("dark active unavailable")
            << true << true << false << "background-color: #1c2d24; border: 1px solid #284134; border-radius: 16px;"
            << "color: #b3a482; font-size: 16px; font-weight: 400;" << "color: #b3a482; font-size: 12px;"
            << "color: #16231d; font-size: 12px;";
    }

    void chip_looks()
    {
        QFETCH(bool, dark);
        QFETCH(bool, active);
        QFETCH(bool, available);
        QFETCH(QString, chip_sheet);
        QFETCH(QString, label_sheet);
        QFETCH(QString, description_sheet);
        QFETCH(QString, spinner_sheet);
        // The theme is set for the application as well as passed to the chip, so both sources of
        // colour agree.
        use_theme(get_theme(dark));
        ModelChip chip(MODEL_OPTIONS.at(1), get_theme(dark));
        chip.set_active(active);
        chip.set_available(available);
        chip.set_loading(true);  // loading changes no colour
        QCOMPARE(fill_of(&chip), declared(chip_sheet, "background-color"));
        // The border colour is read from the palette's Mid role. The property passed here includes
        // "1px solid", because declared() expects the colour right after the text it searches for.
        QCOMPARE(chip.palette().color(QPalette::Mid), declared(chip_sheet, "border: 1px solid"));
        QCOMPARE(text_of(chip.findChild<QLabel*>(QStringLiteral("chip_label"))), declared(label_sheet, "color"));
        QCOMPARE(text_of(chip.findChild<QLabel*>(QStringLiteral("chip_description"))),
                 declared(description_sheet, "color"));
        // The spinner's colour follows whether the chip is active, not whether its model is
        // available: in "dark active unavailable" it is #16231d, while the labels take the muted
        // #b3a482.
        QCOMPARE(text_of(chip.findChild<QLabel*>(QStringLiteral("chip_spinner"))), declared(spinner_sheet, "color"));
        QCOMPARE(chip.findChild<QLabel*>(QStringLiteral("chip_label"))->font().pixelSize(), 16);
    }

    void panel_style_sheets_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void panel_style_sheets()
    {
        QFETCH(bool, dark);
        const Theme& theme = get_theme(dark);
        const Palette& p = theme.palette;
        // The panel is built with the opposite theme and switched afterwards, so the colours below
        // have to come from the switch. Colours fixed in the constructor would fail here.
        Fixture f(dark ? LIGHT_THEME : DARK_THEME);
        use_theme(theme);
        QCOMPARE(f.panel.palette().color(QPalette::Window), QColor(p.surface));
        auto* toggle = f.find<QPushButton>("toggle_button");
        QCOMPARE(fill_of(toggle), QColor(p.surface_alt));
        QCOMPARE(toggle->palette().color(QPalette::ButtonText), QColor(p.text));
        QCOMPARE(toggle->font().pixelSize(), 12);
        auto* seconds_box = f.find<QSpinBox>("auto_stop_seconds");
        QCOMPARE(fill_of(seconds_box), QColor(p.surface));
        QCOMPARE(seconds_box->palette().color(QPalette::Text), QColor(p.text));
        QCOMPARE(seconds_box->font().pixelSize(), 18);
        for (const char* name : {"decrement_button", "increment_button"}) {
            auto* step = f.find<QPushButton>(name);
            QCOMPARE(fill_of(step), QColor(p.surface));
            QCOMPARE(step->palette().color(QPalette::ButtonText), QColor(p.text));
            QCOMPARE(step->font().pixelSize(), 18);
        }
        // The two destructive buttons have the same fill in both themes, so they are compared with
        // literal colours and not with the palette.
        QCOMPARE(fill_of(f.find<QPushButton>("delete_all_button")), QColor("#d32f2f"));
        QCOMPARE(fill_of(f.find<QPushButton>("empty_trash_button")), QColor("#e38b2d"));
        QCOMPARE(f.find<QPushButton>("delete_all_button")->palette().color(QPalette::ButtonText), QColor("#f3e6cf"));

        auto* header = f.find<QLabel>("header_label");
        QCOMPARE(text_of(header), QColor(p.text));
        // Headings and row labels are sized in points, the buttons and the spin box in pixels. The
        // unit matters: for a font set in pixels pointSize() returns -1, and the other way round
        // pixelSize() does.
        QCOMPARE(header->font().pointSize(), 18);
        QCOMPARE(header->font().weight(), QFont::DemiBold);
        auto* row = f.find<QLabel>("live_switch_label");
        QCOMPARE(text_of(row), QColor(p.text));
        QCOMPARE(row->font().pointSize(), 16);
        QVERIFY(row->testAttribute(Qt::WA_TranslucentBackground));
        auto* seconds = f.find<QLabel>("auto_stop_duration_label");
        QCOMPARE(text_of(seconds), QColor(p.text_muted));
        QCOMPARE(seconds->font().pointSize(), 12);
        QCOMPARE(f.panel.model_chips().first()->palette().color(QPalette::Mid), QColor(p.border));
    }

    void buttons_keep_their_rounded_corners_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QColor>("fill");
        // These are colours of the light theme, which init() has set.
        QTest::newRow("hide") << "toggle_button" << QColor("#f7ecd8");
        QTest::newRow("minus") << "decrement_button" << QColor("#f3e6cf");
        QTest::newRow("plus") << "increment_button" << QColor("#f3e6cf");
        QTest::newRow("delete all") << "delete_all_button" << QColor("#d32f2f");
        QTest::newRow("empty recycle bin") << "empty_trash_button" << QColor("#e38b2d");
    }

    // Qt draws square corners when the radius does not fit, so a short button
    // would lose the rounding its style sheet asks for.
    void buttons_keep_their_rounded_corners()
    {
        QFETCH(QString, button);
        QFETCH(QColor, fill);
        Fixture f;
        SettingsState state;
        // Both settings are on so that the minus, plus and recycle bin buttons are shown and laid
        // out; they are hidden otherwise.
        state.auto_stop_on_silence = true;
        state.use_recycle_bin = true;
        f.panel.update_state(state);
        QCoreApplication::processEvents();
        auto* widget = f.panel.findChild<QPushButton*>(button);
        // Through the parent, so that what lies outside the rounded shape shows.
        const QImage image = widget->parentWidget()->grab(widget->geometry()).toImage();
        // Four pixels in at half height is inside the button, whereas the outermost pixels of two
        // opposite corners lie beyond the curve. With square corners they would have the fill
        // colour.
        QCOMPARE(image.pixelColor(4, image.height() / 2), fill);
        QVERIFY(image.pixelColor(1, 1) != fill);
        QVERIFY(image.pixelColor(image.width() - 2, image.height() - 2) != fill);
    }

    void switch_colours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("track");
        QTest::addColumn<QColor>("knob");
        QTest::addColumn<QColor>("outline");
        // The track of a switch that is on but disabled: the green of the enabled one, partly
        // transparent, and the same in both themes.
        QColor faded("#2f5a46");
        faded.setAlpha(140);
        QTest::newRow("light on") << false << true << true << QColor("#2f5a46") << QColor("#f3e6cf") << QColor("#d6c7ab");
        QTest::newRow("light off") << false << false << true << QColor("#deceb0") << QColor("#f3e6cf") << QColor("#d6c7ab");
        QTest::newRow("dark off") << true << false << true << QColor("#1c2d24") << QColor("#16231d") << QColor("#284134");
        QTest::newRow("light disabled on") << false << true << false << faded << QColor("#f7ecd8") << QColor("#a7906c");
        QTest::newRow("light disabled off") << false << false << false << QColor("#b39c78") << QColor("#f7ecd8")
                                            << QColor("#a7906c");
        QTest::newRow("dark disabled on") << true << true << false << faded << QColor("#283730") << QColor("#4d5b57");
        QTest::newRow("dark disabled off") << true << false << false << QColor("#1a1f1d") << QColor("#283730")
                                           << QColor("#4d5b57");
    }

    void switch_colours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QFETCH(QColor, track);
        QFETCH(QColor, knob);
        QFETCH(QColor, outline);
        ToggleSwitch toggle;
        // The switch takes its colours from its palette, so it can be tested alone, without a
        // panel or an application-wide theme.
        toggle.setPalette(theme_palette(get_theme(dark)));
        toggle.setChecked(checked);
        toggle.setEnabled(enabled);
        QCOMPARE(toggle.size(), QSize(56, 32));
        QCOMPARE(toggle.track_color(), track);
        QCOMPARE(toggle.knob_fill_color(), knob);
        QCOMPARE(toggle.knob_outline_color(), outline);

        // What is painted: the track between the knob positions, the knob where the state puts it.
        const QImage image = toggle.grab().toImage();
        // A transparent track mixes with what lies beneath it, so the painted pixel differs from
        // the colour asked for. The comparison is made for opaque tracks.
        if (track.alpha() == 255)
            QCOMPARE(image.pixelColor(28, 16), track);
        // On a track of 56 by 32 the knob is centred 16 from either end: x is 16 when off and 56 -
        // 16 = 40 when on. The point at 28 used above lies midway, clear of the knob in both
        // positions.
        const QPoint knob_centre = checked ? QPoint(40, 16) : QPoint(16, 16);
        QCOMPARE(image.pixelColor(knob_centre), knob);
    }

    void painted_controls_work_from_the_keyboard_data() { test::add_activation_key_rows(); }

    void painted_controls_work_from_the_keyboard()
    {
        QFETCH(int, key);
        Fixture f;
        auto* toggle = f.find<ToggleSwitch>("translate_switch");
        QCOMPARE(toggle->focusPolicy(), Qt::StrongFocus);
        QSignalSpy translate(&f.panel, &SettingsPanel::switch_toggled);
        toggle->setFocus();
        // The row's key must act like a click on both painted controls: one signal from the
        // switch, and one from the chip with its model's name.
        QTest::keyClick(toggle, Qt::Key(key));
        QCOMPARE(translate.count(), 1);
        QVERIFY(toggle->isChecked());

        ModelChip* chip = f.panel.model_chip(LARGE_MODEL_NAME);
        QCOMPARE(chip->focusPolicy(), Qt::StrongFocus);
        QSignalSpy selected(&f.panel, &SettingsPanel::model_selected);
        chip->setFocus();
        QTest::keyClick(chip, Qt::Key(key));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), LARGE_MODEL_NAME);
    }

    void focus_is_drawn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("switch") << "live_switch";
        QTest::newRow("model chip") << "model_chip_small";
        // Style-sheet buttons, which Qt leaves without any focus indication.
        QTest::newRow("hide") << "toggle_button";
        QTest::newRow("minus") << "decrement_button";
        QTest::newRow("plus") << "increment_button";
        QTest::newRow("delete all") << "delete_all_button";
        QTest::newRow("empty recycle bin") << "empty_trash_button";
    }

    void focus_is_drawn()
    {
        QFETCH(QString, control);
        Fixture f;
        SettingsState state;
        // A hidden or disabled widget cannot take the focus, so the settings that show and enable
        // the step and recycle bin buttons are switched on.
        state.auto_stop_on_silence = true;
        state.use_recycle_bin = true;
        f.panel.update_state(state);
        // hasFocus() is true just inside the active window, and a test run may have no window
        // manager to activate one.
        QApplication::setActiveWindow(&f.panel);
        auto* widget = f.panel.findChild<QWidget*>(control);
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        widget->clearFocus();  // an activated window gives its first control the focus
        QVERIFY(!widget->hasFocus());
        const QImage before = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QVERIFY(widget->hasFocus());
        // Any difference between the two images will do: the test asks for a visible sign of
        // focus, not for a particular one.
        QVERIFY(widget->grab().toImage() != before);
    }

    void accessibility()
    {
        Fixture f;
        SettingsState state;
        state.enable_live_transcription = true;
        f.panel.update_state(state);

        QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(f.find<ToggleSwitch>("live_switch"));
        QVERIFY(toggle);
        // The switch paints itself, so a screen reader knows it as a check box, with a name and an
        // on or off state, only if its accessible interface says so.
        QCOMPARE(toggle->role(), QAccessible::CheckBox);
        QCOMPARE(toggle->text(QAccessible::Name), QStringLiteral("Live transcription preview"));
        QVERIFY(toggle->state().checkable);
        QVERIFY(toggle->state().checked);

        ModelChip* chip = f.panel.model_chip(QUICK_MODEL_NAME);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(chip);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Quicker"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Fastest, low accuracy"));
        QVERIFY(iface->state().checkable);
        // The state names no preferred model, and the quick chip stands for that case, so it is
        // the one announced as checked.
        QVERIFY(iface->state().checked);
        QVERIFY(iface->state().focusable);

        QSignalSpy selected(&f.panel, &SettingsPanel::model_selected);
        QAccessibleInterface* average = QAccessible::queryAccessibleInterface(f.panel.model_chip(AVERAGE_MODEL_NAME));
        QVERIFY(!average->state().checked);
        // Pressing through the accessibility interface has to end in the same model_selected
        // request as a mouse click, or the chip could be read out but not used.
        average->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(selected.count(), 1);
    }
};

// Creates the QApplication that widgets need, then runs the test slots. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(SettingsPanelTest)
#include "test_settings_panel.moc"
