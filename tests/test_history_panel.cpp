/*
 * Drives the history panel, its cards and its buttons as a user would, and checks what they show
 * and which signals they send. Most tests load entries with update_entries(), click cards or
 * buttons, and then read labels, selection or a signal spy. The panel changes no entries itself:
 * it sends a request with ids, and its owner answers with another update_entries(), which rebuilds
 * the cards. Cards, previews, action buttons and the search functions are also tested alone. The
 * theme and the time zone are shared by the whole process, so they are set before the tests that
 * read colours or times.
 */
#include "support/activation_keys.h"
#include "support/resolved_colours.h"
#include "theme/theme_palette.h"
#include "theme/themes.h"
#include "ui/components/app_theme.h"
#include "ui/components/history_action_button.h"
#include "ui/components/history_card.h"
#include "ui/components/history_panel.h"
#include "ui/components/history_preview.h"
#include "ui/components/history_search.h"
#include "utils/formatting.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <ctime>

using namespace ambrel;

using ambrel::test::fill_of;
using ambrel::test::text_of;

namespace {

// The fixed time and duration give a known meta line: 61000 ms reads as 1:01. Tests that need
// another time change created_at on the copy they get.
TranscriptionEntry entry(const QString& id, const QString& text = QStringLiteral("Some words."),
                         EntryState state = EntryState::Active)
{
    TranscriptionEntry e;
    e.id = id;
    e.text = text;
    e.created_at = 1709647629.0;  // 2024-03-05 14:07:09 UTC
    e.duration_ms = 61000;
    e.state = state;
    return e;
}

// The ids run from id-0 upwards in list order and are the same on each call, so a test can tell a
// card's place from its id and load the same list twice.
QList<TranscriptionEntry> entries(int n, EntryState state = EntryState::Active)
{
    QList<TranscriptionEntry> list;
    for (int i = 0; i < n; ++i)
        list.append(entry(QStringLiteral("id-%1").arg(i), QStringLiteral("Entry %1").arg(i), state));
    return list;
}

// Takes a string rather than a character as its unit, because an emoji above U+FFFF is two QChars
// and has to be repeated as a pair.
QString repeat(const QString& unit, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

// A shown panel with shortcuts for reaching into it. Showing it matters: isVisible() on a child is
// false as long as its window is hidden, so checks such as bar_shown() would otherwise fail
// whatever the panel did.
struct Fixture {
    Fixture() : panel(LIGHT_THEME)
    {
        panel.resize(600, 900);
        panel.show();
    }
    // Looks a child up by object name and type. A missing one ends the whole run through qFatal,
    // so callers use the result without a null check. Renaming a widget in the panel therefore has
    // to be followed here.
    template <typename T>
    T* find(const char* name)
    {
        auto* child = panel.findChild<T*>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    QString summary() { return find<QLabel>("selection_summary")->text(); }
    bool bar_shown() { return find<QFrame>("selection_bar")->isVisible(); }
    // Clicks near the top left corner. Without a position QTest aims at the centre, where on a
    // card a child widget may lie and take the click in its place.
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(3, 3)); }

    HistoryPanel panel;
};

// The entries of the cards built, in list order.
QStringList card_ids(const HistoryPanel& panel)
{
    QStringList ids;
    for (const HistoryCard* card : panel.cards())
        ids << card->entry().id;
    return ids;
}

// Works on its own copy, so a test can compare selected ids without relying on the order in which
// the panel reports them.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

namespace {

// The colour a declaration like "background-color: #3f7a5d;" or
// "background-color: rgba(1, 2, 3, 4);" names in `css`.
QColor declared(const QString& css, const QString& property)
{
    // The character required before the name keeps "color" from matching inside
    // "background-color". The colon after it is optional so that a longer start such as "border:
    // 1px solid" can be passed as the property too, with the colour following after one space.
    // Group 1 holds a hex colour, groups 2 to 5 the parts of an rgba() one.
    const QRegularExpression re(
        QStringLiteral("(?:^|[ ;{])%1:? (?:(#[0-9a-f]{6})|rgba\\((\\d+), (\\d+), (\\d+), (\\d+)\\))").arg(property));
    const QRegularExpressionMatch m = re.match(css);
    if (!m.captured(1).isEmpty())
        return QColor(m.captured(1));
    return QColor(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
}

}  // namespace

// Qt Test runs initTestCase() once, then init() before each test and each row of a table. A slot
// ending in _data fills the table for the slot of the same name, which reads its row with QFETCH
// by column name and type; both have to agree.
class HistoryPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts in the light theme, as the application does.
    void init() { use_theme(LIGHT_THEME); }

    void initTestCase()
    {
        // 1709647629 is 14:07:09 only in UTC, and the meta line tests compare the full text.
        // tzset() makes the C library read the variable again.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Pins the preview's limit of 220 characters. A longer text is cut to 217 and given three
    // dots, which makes 220 again. The full text is only trimmed, while the preview also turns
    // each inner run of whitespace into one space; a text with nothing but whitespace gets a
    // placeholder in both.
    void preview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("truncated");
        const QString a220 = repeat("a", 220);
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("empty") << "" << "[BLANK_AUDIO]" << "[BLANK_AUDIO]" << false;
        // U+3000, the ideographic space, counts as whitespace like a tab or a newline.
        QTest::newRow("whitespace only") << " \t\n\u3000 " << "[BLANK_AUDIO]" << "[BLANK_AUDIO]" << false;
        QTest::newRow("trimmed, runs collapsed") << "  one\t\ttwo\n\nthree\u2003four  " << "one\t\ttwo\n\nthree\u2003four"
                                                 << "one two three four" << false;
        QTest::newRow("220 kept whole") << a220 << a220 << a220 << false;
        QTest::newRow("221 cut to 217") << a220 + "b" << a220 + "b" << repeat("a", 217) + "..." << true;
        // The raw text has 110 + 3 + 109 = 222 characters, but the three newlines become one
        // space, giving 220. The limit is applied after collapsing, so nothing is cut.
        QTest::newRow("220 after collapsing") << repeat("a", 110) + "\n\n\n" + repeat("a", 109)
                                              << repeat("a", 110) + "\n\n\n" + repeat("a", 109)
                                              << repeat("a", 110) + " " + repeat("a", 109) << false;
        // The first 217 characters are 216 letters and a space. The space goes before the dots are
        // added, so the preview is 219 characters long, not 220.
        QTest::newRow("trailing space of the cut dropped") << repeat("a", 216) + " " + repeat("b", 10)
                                                           << repeat("a", 216) + " " + repeat("b", 10)
                                                           << repeat("a", 216) + "..." << true;
        // Characters above U+FFFF count once and are never split.
        QTest::newRow("220 astral kept whole") << repeat(emoji, 220) << repeat(emoji, 220) << repeat(emoji, 220) << false;
        // In UTF-16 this text is 442 units. A limit counted in units would cut far too early and,
        // at an odd position such as 217, would split a pair.
        QTest::newRow("221 astral cut to 217") << repeat(emoji, 221) << repeat(emoji, 221) << repeat(emoji, 217) + "..."
                                               << true;
        // The text has 216 + 2 + 5 = 223 characters, so the cut at 217 falls between the two emoji
        // and keeps the first one whole.
        QTest::newRow("mixed astral") << repeat("a", 216) + emoji + emoji + repeat("c", 5)
                                      << repeat("a", 216) + emoji + emoji + repeat("c", 5)
                                      << repeat("a", 216) + emoji + "..." << true;
    }

    void preview()
    {
        QFETCH(QString, text);
        QFETCH(QString, full);
        QFETCH(QString, preview);
        QFETCH(bool, truncated);
        const HistoryPreview p = HistoryPreview::of(text);
        QCOMPARE(p.full_text, full);
        QCOMPARE(p.preview, preview);
        QCOMPARE(p.truncated, truncated);
    }

    // The rows on either side of the limit decide whether a card offers to expand. Line breaks
    // matter only to the full text: the long row still has 299 characters after collapsing and so
    // is truncated.
    void card_text_and_expansion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("220") << repeat("x", 220) << false;
        QTest::newRow("221") << repeat("x", 221) << true;
        QTest::newRow("short with line breaks") << "first line\nsecond line" << false;
        QTest::newRow("long with line breaks") << repeat("word ", 30) + "\n\n" + repeat("more ", 30) << true;
        QTest::newRow("markup shown as typed") << "<b>Bold</b> claims & <i>a < b</i>\nnext line" << false;
    }

    void card_text_and_expansion()
    {
        QFETCH(QString, text);
        QFETCH(bool, truncated);
        HistoryCard card(entry("e", text), LIGHT_THEME);
        // The expand button's isVisible() check further down needs a shown card; isHidden() would
        // work without it.
        card.show();
        auto* label = card.findChild<QLabel*>(QStringLiteral("text_label"));
        auto* expand = card.findChild<QPushButton*>(QStringLiteral("expand_button"));
        const HistoryPreview p = HistoryPreview::of(text);
        QCOMPARE(card.preview_is_truncated(), truncated);
        QVERIFY(label->wordWrap());
        // A transcript may contain "<b>" or "&". With automatic detection a QLabel could treat it
        // as rich text and drop the tags from view.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // A run too long for a line still wraps, so the card keeps to its list's width.
        QVERIFY(label->minimumSizeHint().width() < 400);
        if (!truncated) {
            // The expected text goes through wrappable() as well, since the label's text carries
            // invisible break points in long runs and would differ from the plain transcript.
            QCOMPARE(label->text(), wrappable(text.trimmed()));  // line breaks kept
            QCOMPARE(label->maximumHeight(), QWIDGETSIZE_MAX);
            QVERIFY(expand->isHidden());
            // click() works on a hidden button as long as it is enabled, so this shows that a
            // short card ignores the request itself and does not just hide the way to it.
            expand->click();
            QVERIFY(!card.is_expanded());
            return;
        }
        QCOMPARE(label->text(), wrappable(p.preview));
        // Collapsed, the label is limited to 96 pixels on top of the shortened text. Expanding has
        // to lift that limit too, to QWIDGETSIZE_MAX, which is Qt's value for no limit; otherwise
        // the full text would be clipped.
        QCOMPARE(label->maximumHeight(), 96);
        QVERIFY(expand->isVisible());
        QCOMPARE(expand->text(), QStringLiteral("Expand..."));
        expand->click();
        QVERIFY(card.is_expanded());
        QCOMPARE(label->text(), wrappable(text.trimmed()));
        QCOMPARE(label->maximumHeight(), QWIDGETSIZE_MAX);
        QCOMPARE(expand->text(), QStringLiteral("Collapse"));
        expand->click();
        QCOMPARE(label->text(), wrappable(p.preview));
        QCOMPARE(label->maximumHeight(), 96);
        QCOMPARE(expand->text(), QStringLiteral("Expand..."));
    }

    void card_meta_line_data()
    {
        QTest::addColumn<double>("created_at");
        QTest::addColumn<QString>("meta");
        QTest::newRow("time") << 1709647629.0 << "2024-03-05 14:07:09  \u2022  1:01";
        // format_timestamp() gives an empty string for a time it cannot show, and the separator
        // and the duration still follow it.
        QTest::newRow("unrepresentable time") << 1e20 << "  \u2022  1:01";
    }

    void card_meta_line()
    {
        QFETCH(double, created_at);
        QFETCH(QString, meta);
        TranscriptionEntry e = entry("e");
        e.created_at = created_at;
        HistoryCard card(e, LIGHT_THEME);
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("meta_label"))->text(), meta);
    }

    // Which buttons exist depends on the state the card is built with: copy and share for an
    // active entry, restore for a trashed one. The others are not merely hidden; looking them up
    // finds nothing.
    void card_buttons_follow_the_state()
    {
        HistoryCard active(entry("a"), LIGHT_THEME);
        QVERIFY(active.findChild<QPushButton*>(QStringLiteral("copy_button")));
        QCOMPARE(active.findChild<QPushButton*>(QStringLiteral("copy_button"))->text(), QStringLiteral("Copy"));
        QCOMPARE(active.findChild<QPushButton*>(QStringLiteral("share_button"))->text(), QStringLiteral("\u21ea Share"));
        QVERIFY(!active.findChild<QPushButton*>(QStringLiteral("restore_button")));

        HistoryCard trashed(entry("t", "x", EntryState::Trashed), LIGHT_THEME);
        auto* restore = trashed.findChild<HistoryActionButton*>(QStringLiteral("restore_button"));
        QVERIFY(restore);
        QCOMPARE(restore->text(), QStringLiteral("\u21ba Restore"));
        QCOMPARE(restore->emphasis(), QStringLiteral("success"));
        QVERIFY(!trashed.findChild<QPushButton*>(QStringLiteral("copy_button")));
    }

    // A left click toggles the card and reports its id with the new state, so the first click
    // sends true and the second false.
    void card_selection_by_mouse()
    {
        HistoryCard card(entry("e"), LIGHT_THEME);
        card.resize(400, 150);
        card.show();
        QSignalSpy spy(&card, &HistoryCard::selection_changed);
        Fixture::click(&card);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList{"e", true}));
        // A press on a label reaches the card; one on a button does not.
        Fixture::click(card.findChild<QLabel*>(QStringLiteral("text_label")));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1), (QVariantList{"e", false}));
        // Neither the click on the button nor the right click may toggle the card, so the count
        // has to stay at 2 after both.
        Fixture::click(card.findChild<QPushButton*>(QStringLiteral("copy_button")));
        QTest::mouseClick(&card, Qt::RightButton, {}, QPoint(3, 3));
        QCOMPARE(spy.count(), 2);
        // Selecting from code changes the state without a signal. The panel can therefore set its
        // cards to match its own selection without being told of it again.
        card.set_selected(true);
        QCOMPARE(spy.count(), 2);
        QVERIFY(card.is_selected());
    }

    // The sheet column is not compared as text; declared() picks single colours out of it. The
    // rows also fix which look wins: a trashed card is drawn plain even when marked as latest, and
    // a selected card gets the selection's fill and wider border even when it is the latest.
    void card_looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("latest");
        QTest::addColumn<bool>("trashed");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("light plain") << false << false << false << false
                                     << "background-color: #f3e6cf; border: 1px solid #d6c7ab; border-radius: 16px;";
        QTest::newRow("light latest") << false << true << false << false
                                      << "background-color: #f7ecd8; border: 1px solid #d6c7ab; border-radius: 16px;";
        QTest::newRow("latest but trashed") << false << true << true << false
                                            << "background-color: #f3e6cf; border: 1px solid #d6c7ab; border-radius: 16px;";
        QTest::newRow("dark selected") << true << true << false << true
                                       << "background-color: rgba(108, 180, 138, 34); border: 2px solid #6cb48a; border-radius: 16px;";
    }

    void card_looks()
    {
        QFETCH(bool, dark);
        QFETCH(bool, latest);
        QFETCH(bool, trashed);
        QFETCH(bool, selected);
        QFETCH(QString, sheet);
        const Theme& theme = get_theme(dark);
        use_theme(theme);
        HistoryCard card(entry("e", "x", trashed ? EntryState::Trashed : EntryState::Active), theme, nullptr, latest);
        card.set_selected(selected);
        QCOMPARE(fill_of(&card), declared(sheet, "background-color"));
        auto* text = card.findChild<QLabel*>(QStringLiteral("text_label"));
        QCOMPARE(text_of(text), QColor(theme.palette.text));
        QCOMPARE(text->font().pixelSize(), 16);
        auto* meta = card.findChild<QLabel*>(QStringLiteral("meta_label"));
        QCOMPARE(text_of(meta), QColor(theme.palette.text_muted));
        QCOMPARE(meta->font().pixelSize(), 12);
        // The border's width and colour, as drawn on the card's edge.
        card.resize(200, 80);
        const QImage image = card.grab().toImage();
        // Samples the top edge at half the 200 pixel width, well away from the rounded corners,
        // where smoothing mixes colours. A 1 pixel border has only row 0; for the 2 pixel border
        // of a selected card the inner row, 1, is read.
        const QColor edge = image.pixelColor(100, selected ? 1 : 0);
        QCOMPARE(edge, declared(sheet, QStringLiteral("border: %1px solid").arg(selected ? 2 : 1)));
    }

    void empty_states_data()
    {
        QTest::addColumn<HistoryTab>("tab");
        QTest::addColumn<QString>("text");
        QTest::newRow("history") << HistoryTab::Active << "Your recordings will appear here once transcribed.";
        QTest::newRow("recycle bin") << HistoryTab::Trash << "Items you move to the recycle bin will appear here.";
    }

    void empty_states()
    {
        QFETCH(HistoryTab, tab);
        QFETCH(QString, text);
        Fixture f;
        // Fills the list first, so that the empty update has cards to take away and has to put the
        // message in their place.
        f.panel.update_entries(entries(3), true, HistoryTab::Active, 3, 0);
        f.panel.update_entries({}, true, tab, 0, 0);
        QVERIFY(f.panel.cards().isEmpty());
        // A widget released with deleteLater() stays a child until its DeferredDelete event is
        // delivered, and processEvents() does not deliver those here. Sending them by hand makes
        // the count below show what really remains.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(f.panel.findChildren<HistoryCard*>().size(), 0);
        const QList<QLabel*> labels = f.find<QWidget>("list_widget")->findChildren<QLabel*>(QStringLiteral("empty_label"));
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), text);
        QCOMPARE(text_of(labels.first()), QColor("#70664f"));
        QVERIFY(!f.bar_shown());
    }

    // The arguments after the entries are whether the bin is on, the tab shown, and the two totals
    // for the tab labels. Going through them in turn shows when the bin's tab appears: when it is
    // on, or when it is off but still holds entries.
    void tabs()
    {
        Fixture f;
        auto* active_tab = f.find<QPushButton>("active_tab");
        auto* trash_tab = f.find<QPushButton>("trash_tab");
        QCOMPARE(active_tab->text(), QStringLiteral("History"));
        QCOMPARE(trash_tab->text(), QStringLiteral("Recycle bin"));
        QSignalSpy changed(&f.panel, &HistoryPanel::tab_changed);

        f.panel.update_entries(entries(2), false, HistoryTab::Active, 2, 0);
        QVERIFY(trash_tab->isHidden());  // the bin off and empty
        f.panel.update_entries(entries(2), false, HistoryTab::Active, 2, 5);
        QVERIFY(!trash_tab->isHidden());  // off, yet holding entries pushed out of the history
        QCOMPARE(active_tab->text(), QStringLiteral("History (2)"));
        QCOMPARE(trash_tab->text(), QStringLiteral("Recycle bin (5)"));
        // The current tab's button is disabled, so a click can only ever ask for the other tab.
        QVERIFY(!active_tab->isEnabled());

        f.panel.update_entries(entries(2), true, HistoryTab::Active, 2, 5);
        QVERIFY(trash_tab->isVisible() && trash_tab->isEnabled());
        trash_tab->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<HistoryTab>(), HistoryTab::Trash);
        QCOMPARE(f.panel.tab(), HistoryTab::Active);  // the window answers with update_entries

        f.panel.update_entries(entries(1, EntryState::Trashed), true, HistoryTab::Trash, 2, 1);
        QVERIFY(active_tab->isEnabled() && !trash_tab->isEnabled());
        active_tab->click();
        QCOMPARE(changed.at(1).at(0).value<HistoryTab>(), HistoryTab::Active);

        // Only the two colours are read from these strings, through declared(). By now the bin is
        // the current tab, so its button is compared with the filled look and the history button
        // with the outlined one.
        const QString current = QStringLiteral(
            "background-color: #3f7a5d; color: #f3e6cf; border: none; border-radius: 16px; padding: 8px 16px; "
            "font-size: 16px; font-weight: 400;");
        const QString plain = QStringLiteral(
            "background-color: #f7ecd8; color: #26352c; border: 1px solid #d6c7ab; border-radius: 16px; "
            "padding: 8px 16px; font-size: 16px; font-weight: 400;");
        use_theme(LIGHT_THEME);
        QCOMPARE(fill_of(trash_tab), declared(current, "background-color"));
        QCOMPARE(trash_tab->palette().color(QPalette::ButtonText), declared(current, "color"));
        QCOMPARE(fill_of(active_tab), declared(plain, "background-color"));
        QCOMPARE(active_tab->palette().color(QPalette::ButtonText), declared(plain, "color"));
        QCOMPARE(trash_tab->font().pixelSize(), 16);
        QCOMPARE(f.panel.palette().color(QPalette::Window), QColor("#f3e6cf"));
    }

    void only_the_first_history_card_is_the_latest()
    {
        Fixture f;
        f.panel.update_entries(entries(3), true, HistoryTab::Active, 3, 0);
        QCOMPARE(f.panel.cards().size(), 3);
        QVERIFY(f.panel.cards().at(0)->is_latest());
        QVERIFY(!f.panel.cards().at(1)->is_latest());
        QVERIFY(!f.panel.cards().at(2)->is_latest());
        QCOMPARE(f.panel.cards().at(0)->entry().id, QStringLiteral("id-0"));

        // The same ids in the bin: being first in the list marks a card as latest only in the
        // history.
        f.panel.update_entries(entries(3, EntryState::Trashed), true, HistoryTab::Trash, 0, 3);
        for (HistoryCard* card : f.panel.cards())
            QVERIFY(!card->is_latest());
    }

    // The delete button says what will happen: in the history it moves entries to the bin if that
    // is on and deletes them otherwise, while in the bin it can only delete. Restoring is offered
    // in the bin alone.
    void selection_bar_texts_data()
    {
        QTest::addColumn<HistoryTab>("tab");
        QTest::addColumn<bool>("recycle_bin");
        QTest::addColumn<QString>("delete_text");
        QTest::addColumn<bool>("restore_shown");
        QTest::newRow("history, bin off") << HistoryTab::Active << false << "Delete" << false;
        QTest::newRow("history, bin on") << HistoryTab::Active << true << "Move to bin" << false;
        QTest::newRow("recycle bin") << HistoryTab::Trash << true << "Delete" << true;
    }

    void selection_bar_texts()
    {
        QFETCH(HistoryTab, tab);
        QFETCH(bool, recycle_bin);
        QFETCH(QString, delete_text);
        QFETCH(bool, restore_shown);
        Fixture f;
        QVERIFY(!f.bar_shown());
        const EntryState state = tab == HistoryTab::Trash ? EntryState::Trashed : EntryState::Active;
        f.panel.update_entries(entries(3, state), recycle_bin, tab, 3, 3);
        // Loading entries is not enough to bring up the bar; it takes the first selected card.
        QVERIFY(!f.bar_shown());
        Fixture::click(f.panel.cards().at(1));
        QVERIFY(f.bar_shown());
        QVERIFY(f.panel.has_selection());
        QCOMPARE(f.summary(), QStringLiteral("1 selected"));
        QCOMPARE(f.find<QPushButton>("delete_selected_button")->text(), delete_text);
        QCOMPARE(f.find<QPushButton>("restore_selected_button")->isVisible(), restore_shown);
        use_theme(LIGHT_THEME);
        QCOMPARE(f.find<QFrame>("selection_bar")->palette().color(QPalette::Window), QColor("#f7ecd8"));
        QCOMPARE(text_of(f.find<QLabel>("selection_summary")), QColor("#26352c"));
        QCOMPARE(f.find<QLabel>("selection_summary")->font().pixelSize(), 12);
    }

    // Selecting everything must still allow single cards to be taken out again. The click on the
    // third card removes just that id from the selection, and cancelling then resets both the
    // panel's selection and the look of each card.
    void select_all_then_deselect_one()
    {
        Fixture f;
        f.panel.update_entries(entries(4), true, HistoryTab::Active, 4, 0);
        f.find<QPushButton>("select_all_button")->click();
        QCOMPARE(f.summary(), QStringLiteral("4 selected"));
        for (HistoryCard* card : f.panel.cards())
            QVERIFY(card->is_selected());
        f.find<QPushButton>("select_all_button")->click();  // not a toggle
        QCOMPARE(f.summary(), QStringLiteral("4 selected"));

        Fixture::click(f.panel.cards().at(2));
        QCOMPARE(f.summary(), QStringLiteral("3 selected"));
        QVERIFY(!f.panel.cards().at(2)->is_selected());
        QVERIFY(f.panel.cards().at(3)->is_selected());
        QCOMPARE(sorted(f.panel.selected_ids()), (QStringList{"id-0", "id-1", "id-3"}));

        f.find<QPushButton>("cancel_selection_button")->click();
        QVERIFY(!f.panel.has_selection());
        QVERIFY(!f.bar_shown());
        for (HistoryCard* card : f.panel.cards())
            QVERIFY(!card->is_selected());
    }

    void update_entries_clears_the_selection()
    {
        Fixture f;
        const QList<TranscriptionEntry> list = entries(3);
        f.panel.update_entries(list, true, HistoryTab::Active, 3, 0);
        HistoryCard* old_card = f.panel.cards().first();
        Fixture::click(old_card);
        QVERIFY(f.panel.has_selection());
        // The very same list is loaded again, which is enough to drop the selection, so a refresh
        // with no changes has this effect too.
        f.panel.update_entries(list, true, HistoryTab::Active, 3, 0);
        QVERIFY(!f.panel.has_selection());
        QVERIFY(!f.bar_shown());
        QVERIFY(!f.panel.cards().contains(old_card));  // cards are rebuilt, never reused
        for (HistoryCard* card : f.panel.cards())
            QVERIFY(!card->is_selected());
    }

    // SIGNAL() turns a signal into text, which lets one test serve several signals through a
    // column. The text must match the declared signature, argument type included, or the spy
    // connects to nothing and its count stays at 0.
    void bar_requests_carry_the_selection_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("delete") << "delete_selected_button" << QByteArray(SIGNAL(delete_requested(QStringList)));
        QTest::newRow("restore") << "restore_selected_button" << QByteArray(SIGNAL(restore_requested(QStringList)));
    }

    void bar_requests_carry_the_selection()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        Fixture f;
        // Trashed entries in the bin tab, since the restore button is shown only there.
        f.panel.update_entries(entries(3, EntryState::Trashed), true, HistoryTab::Trash, 0, 3);
        QSignalSpy spy(&f.panel, signal.constData());
        Fixture::click(f.panel.cards().at(0));
        Fixture::click(f.panel.cards().at(2));
        f.panel.findChild<QPushButton*>(button)->click();
        QCOMPARE(spy.count(), 1);
        // The selection's order is not part of the promise, hence the sorting. What counts is that
        // both clicked ids arrive and the skipped id-1 does not.
        QCOMPARE(sorted(spy.at(0).at(0).toStringList()), (QStringList{"id-0", "id-2"}));
        // Sending a delete or restore request ends the selection at once, without waiting for the
        // owner to answer with new entries.
        QVERIFY(!f.panel.has_selection());
        QVERIFY(!f.bar_shown());
    }

    void card_requests_carry_one_id_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<bool>("trashed");
        QTest::newRow("copy") << "copy_button" << QByteArray(SIGNAL(copy_requested(QStringList))) << false;
        QTest::newRow("share") << "share_button" << QByteArray(SIGNAL(share_requested(QStringList))) << false;
        QTest::newRow("restore") << "restore_button" << QByteArray(SIGNAL(restore_requested(QStringList))) << true;
    }

    // A button on a card speaks for that card alone. Even with the three cards selected, the
    // request carries only id-1 and leaves the selection as it was, unlike the requests from the
    // bar.
    void card_requests_carry_one_id()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        QFETCH(bool, trashed);
        Fixture f;
        f.panel.update_entries(entries(3, trashed ? EntryState::Trashed : EntryState::Active), true,
                               trashed ? HistoryTab::Trash : HistoryTab::Active, 3, 3);
        f.find<QPushButton>("select_all_button")->click();  // a selection does not widen a card request
        QSignalSpy spy(&f.panel, signal.constData());
        f.panel.cards().at(1)->findChild<QPushButton*>(button)->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toStringList(), QStringList{"id-1"});
        QCOMPARE(f.summary(), QStringLiteral("3 selected"));
    }

    void highlight_only_the_given_ids_data()
    {
        QTest::addColumn<QSet<QString>>("ids");
        QTest::addColumn<QList<bool>>("flashing");
        QTest::newRow("none") << QSet<QString>{} << QList<bool>{false, false, false};
        QTest::newRow("one") << QSet<QString>{"id-1"} << QList<bool>{false, true, false};
        // An id that belongs to no entry is ignored and does not keep the known one from flashing.
        QTest::newRow("unknown ids") << QSet<QString>{"nope", "id-2"} << QList<bool>{false, false, true};
    }

    void highlight_only_the_given_ids()
    {
        QFETCH(QSet<QString>, ids);
        QFETCH(QList<bool>, flashing);
        Fixture f;
        f.panel.update_entries(entries(3), true, HistoryTab::Active, 3, 0, ids);
        for (int i = 0; i < 3; ++i) {
            HistoryCard* card = f.panel.cards().at(i);
            auto* overlay = card->findChild<QWidget*>(QStringLiteral("highlight_overlay"));
            auto* animation = card->findChild<QPropertyAnimation*>(QStringLiteral("highlight_animation"));
            // Cards that do not flash have an overlay and an animation as well, with the overlay
            // hidden and the animation stopped; that is why both lookups can be used for each
            // card.
            QCOMPARE(!overlay->isHidden(), flashing.at(i));
            QCOMPARE(animation->state() == QAbstractAnimation::Running, flashing.at(i));
        }
    }

    void flash_fades_and_lets_clicks_through()
    {
        Fixture f;
        f.panel.update_entries(entries(1), true, HistoryTab::Active, 1, 0, {"id-0"});
        HistoryCard* card = f.panel.cards().first();
        // Lets the layout give the card its final size, which the check of the overlay's geometry
        // relies on.
        QCoreApplication::processEvents();
        auto* overlay = card->findChild<QWidget*>(QStringLiteral("highlight_overlay"));
        auto* animation = card->findChild<QPropertyAnimation*>(QStringLiteral("highlight_animation"));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(animation->duration(), 600);
        QCOMPARE(animation->startValue().toDouble(), 0.5);
        QCOMPARE(animation->endValue().toDouble(), 0.0);
        use_theme(LIGHT_THEME);
        // A widget's palette may not have its style applied until it is polished, so that is
        // forced before the colour is read.
        overlay->ensurePolished();
        QCOMPARE(overlay->palette().color(QPalette::Window), QColor(196, 132, 53, 77));
        // Laid out after the flash began, the overlay still covers the card.
        QCOMPARE(overlay->geometry(), card->rect());
        // The overlay stays on top of the card after fading out. If it took mouse events, a card
        // that had flashed could no longer be clicked.
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Moves the animation by hand instead of waiting. Halfway through the 600 ms the opacity
        // is half of 0.5, which also shows that the fade is linear.
        animation->setCurrentTime(300);
        QCOMPARE(effect->opacity(), 0.25);
        animation->setCurrentTime(600);
        QCOMPARE(effect->opacity(), 0.0);
        QVERIFY(!overlay->isHidden());  // stays, at no opacity

        Fixture::click(card);
        QVERIFY(card->is_selected());
    }

    // A long recycle bin is built in steps as it is scrolled; selection, highlight
    // and requests cover every entry all the same.
    void long_lists_are_built_as_they_scroll()
    {
        Fixture f;
        // Three full batches and five more, so the last step has to build a batch that is not
        // full.
        const int count = 3 * HistoryPanel::BATCH_SIZE + 5;
        f.panel.update_entries(entries(count, EntryState::Trashed), true, HistoryTab::Trash, 0, count);
        QCoreApplication::processEvents();
        QCOMPARE(f.panel.cards().size(), HistoryPanel::BATCH_SIZE);

        f.find<QPushButton>("select_all_button")->click();
        // Only the first batch has cards at this point, yet the summary counts the full list:
        // selecting works on entries, not on the widgets that happen to exist.
        QCOMPARE(f.summary(), QStringLiteral("%1 selected").arg(count));
        auto* scroll = f.find<QScrollArea>("scroll_area");
        // Each pass goes to the present bottom and lets the panel add cards, which moves the
        // bottom further down. The limit of 20 passes makes a list that stops growing fail at the
        // count below rather than loop forever.
        for (int i = 0; i < 20 && f.panel.cards().size() < count; ++i) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(f.panel.cards().size(), count);
        // Cards built after "Select all" must come up selected, and appending in steps must not
        // change their order or leave one out.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(f.panel.cards().at(i)->entry().id, QStringLiteral("id-%1").arg(i));
            QVERIFY(f.panel.cards().at(i)->is_selected());
        }
        QSignalSpy deleted(&f.panel, &HistoryPanel::delete_requested);
        f.find<QPushButton>("delete_selected_button")->click();
        QCOMPARE(deleted.at(0).at(0).toStringList().size(), count);
    }

    void highlighted_entries_are_built_at_once()
    {
        Fixture f;
        const int count = 2 * HistoryPanel::BATCH_SIZE;
        const QString late = QStringLiteral("id-%1").arg(count - 3);
        f.panel.update_entries(entries(count, EntryState::Trashed), true, HistoryTab::Trash, 0, count, {late});
        // The entry to highlight is at index count - 3, so the cards up to and including it number
        // count - 2. With batches of 20, for example, that is index 37 and 38 cards. No events are
        // processed first, so update_entries() itself has to build them, and it stops right after
        // the highlighted one.
        QCOMPARE(f.panel.cards().size(), count - 2);
        auto* animation = f.panel.cards().at(count - 3)->findChild<QPropertyAnimation*>(QStringLiteral("highlight_animation"));
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
    }

    void action_button()
    {
        HistoryActionButton button(QStringLiteral("Select all"), LIGHT_THEME);
        QVERIFY(button.isFlat());
        QVERIFY(!button.isCheckable());
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(button.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(button.minimumHeight(), 28);
        QCOMPARE(button.font().pointSize(), 12);
        QCOMPARE(button.font().weight(), QFont::Medium);
        const QFontMetrics metrics(button.font());
        // The size follows the font: 24 pixels beside the text and 8 above and below together.
        // Using the button's own metrics keeps the check independent of the fonts installed.
        QCOMPARE(button.sizeHint(), QSize(metrics.horizontalAdvance("Select all") + 24, metrics.height() + 8));

        QCOMPARE(button.colors().background, QColor("#f7ecd8"));
        QCOMPARE(button.colors().outline, QColor("#d6c7ab"));
        button.set_emphasis(QStringLiteral("success"));
        QCOMPARE(button.colors().background, QColor("#3f7a5d"));
        QCOMPARE(button.colors().text, QColor("#f3e6cf"));
        // The filled looks draw no outline, which shows as an alpha of 0.
        QCOMPARE(button.colors().outline.alpha(), 0);
        // A name the button does not know falls back to neutral, and emphasis() then reports the
        // fallback, not the name given.
        button.set_emphasis(QStringLiteral("loud"));
        QCOMPARE(button.emphasis(), QStringLiteral("neutral"));
        button.set_emphasis(QStringLiteral("danger"));
        // The button was made with the light theme, but a new palette alone brings it to the dark
        // colours. The emphasis set before stays in force.
        button.setPalette(theme_palette(DARK_THEME));
        QCOMPARE(button.colors().background, QColor("#d32f2f"));
        QCOMPARE(button.colors().text, QColor("#16231d"));
    }

    void action_button_works_from_the_keyboard_data() { test::add_activation_key_rows(); }

    void action_button_works_from_the_keyboard()
    {
        QFETCH(int, key);
        Fixture f;
        f.panel.update_entries(entries(2), true, HistoryTab::Active, 2, 0);
        QSignalSpy copy(&f.panel, &HistoryPanel::copy_requested);
        auto* button = f.panel.cards().at(0)->findChild<HistoryActionButton*>(QStringLiteral("copy_button"));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        // A widget gets the keyboard focus only in the active window, so without this hasFocus()
        // below would be false.
        QApplication::setActiveWindow(&f.panel);
        // Taken before the focus arrives, so that a difference in the second picture can come only
        // from the focus.
        const QImage before = button->grab().toImage();
        button->setFocus();
        QVERIFY(button->hasFocus());
        QVERIFY(button->grab().toImage() != before);  // the focus ring shows
        QTest::keyClick(button, Qt::Key(key));
        // One key press gives exactly one request, and it goes the same way as a mouse click: from
        // the button through its card to the panel, with that card's id.
        QCOMPARE(copy.count(), 1);
        QCOMPARE(copy.at(0).at(0).toStringList(), QStringList{"id-0"});
    }

    void a_card_keeps_its_natural_height()
    {
        Fixture f;
        f.panel.update_entries(entries(1), false, HistoryTab::Active, 1, 0);
        QCoreApplication::processEvents();
        HistoryCard* card = f.panel.cards().first();
        // With one card in a panel 900 pixels high there is room to stretch, and the card must not
        // take it. The comparison is retried while the layout settles.
        QTRY_COMPARE(card->height(), card->sizeHint().height());
    }

    // The tab under test is never the current one, because the current tab's button is disabled
    // and a disabled widget takes no focus.
    void tab_buttons_show_focus_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<HistoryTab>("current");
        QTest::newRow("history") << "active_tab" << HistoryTab::Trash;
        QTest::newRow("recycle bin") << "trash_tab" << HistoryTab::Active;
    }

    // Their borders come from style sheets, with which Qt draws no focus indication.
    void tab_buttons_show_focus()
    {
        QFETCH(QString, button);
        QFETCH(HistoryTab, current);
        Fixture f;
        f.panel.update_entries(entries(1), true, current, 1, 1);
        QApplication::setActiveWindow(&f.panel);
        auto* tab = f.panel.findChild<QPushButton*>(button);
        tab->clearFocus();  // an activated window gives its first control the focus
        QVERIFY(!tab->hasFocus());
        const QImage before = tab->grab().toImage();
        tab->setFocus(Qt::TabFocusReason);
        QVERIFY(tab->hasFocus());
        QVERIFY(tab->grab().toImage() != before);
    }

    // The share button shows an arrow before its word, but a screen reader should hear only the
    // word. The accessible name is thus kept apart from the visible text.
    void action_buttons_announce_themselves()
    {
        HistoryCard card(entry("e"), LIGHT_THEME);
        for (const auto& [name, spoken] : {std::pair{"copy_button", "Copy"}, std::pair{"share_button", "Share"}}) {
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(card.findChild<QWidget*>(QString::fromLatin1(name)));
            QVERIFY(iface);
            QCOMPARE(iface->role(), QAccessible::Button);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromLatin1(spoken));
        }
    }

    // Text and query are reduced to the same form, without case or accents and with the sharp s as
    // "ss". Each word of the query must then occur somewhere in the text, in any order and also
    // inside a longer word.
    void search_matching_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("blank query matches all") << "anything" << "  " << true;
        QTest::newRow("case") << "Meeting notes" << "MEETING" << true;
        QTest::newRow("accents in the text") << QString::fromUtf8("Café au lait") << "cafe" << true;
        QTest::newRow("accents in the query") << "Cafe au lait" << QString::fromUtf8("CAFÉ") << true;
        QTest::newRow("sharp s") << QString::fromUtf8("Straße") << "strasse" << true;
        QTest::newRow("every word, any order") << "the budget for next year" << "year budget" << true;
        QTest::newRow("part of a word") << "transcription" << "script" << true;
        QTest::newRow("one word missing") << "the budget for next year" << "budget month" << false;
        QTest::newRow("not there") << "hello" << "bye" << false;
        // Blanks in the text stay in its key, so a word of the query cannot match across two
        // words.
        QTest::newRow("across words is not one word") << "ice cream" << "icecream" << false;
    }
    void search_matching()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        const bool found = !matching_positions({search_key(text)}, search_words(query)).isEmpty();
        QTEST(found, "matches");
    }

    // The search narrows the cards; selection, "Select all" and the bar's actions
    // act on the shown cards; clearing the field brings the list and the bar back.
    void search_filters_the_tab_and_its_selection()
    {
        Fixture f;
        QList<TranscriptionEntry> list{entry("a", "Budget meeting"), entry("b", "Lunch with Zoë"),
                                       entry("c", "budget review"), entry("d", "Holiday plans")};
        f.panel.update_entries(list, false, HistoryTab::Active, 4, 0);
        auto* search = f.find<QLineEdit>("history_search");
        auto* count = f.find<QLabel>("history_match_count");
        // isVisibleTo() asks whether the label itself is hidden within the panel, whatever the
        // state of the window.
        QVERIFY(!count->isVisibleTo(&f.panel));
        Fixture::click(f.panel.cards().at(1));  // "b", hidden by the search below
        QCOMPARE(f.summary(), QStringLiteral("1 selected"));

        search->setText("BUDGET");
        QCOMPARE(card_ids(f.panel), (QStringList{"a", "b", "c", "d"}));  // until typing pauses
        // The filter runs after a pause in typing, so the comparison keeps the event loop going
        // until the cards change.
        QTRY_COMPARE(card_ids(f.panel), (QStringList{"a", "c"}));
        QVERIFY(count->isVisibleTo(&f.panel));
        QCOMPARE(count->text(), QStringLiteral("2 of 4"));
        QVERIFY(!f.bar_shown());  // the selected card is not shown
        f.find<QPushButton>("select_all_button")->click();
        // "b" was selected before the search, but selecting everything now takes just the two
        // cards shown; it does not come back when the search is cleared.
        QCOMPARE(f.summary(), QStringLiteral("2 selected"));
        QSignalSpy deleted(&f.panel, &HistoryPanel::delete_requested);
        // The two clicks take "a" out and put it back, which shows that single cards can be
        // toggled within the search results.
        Fixture::click(f.panel.cards().at(0));
        Fixture::click(f.panel.cards().at(0));
        f.find<QPushButton>("select_all_button")->click();
        QSignalSpy exported(&f.panel, &HistoryPanel::export_requested);
        f.find<QPushButton>("export_selected_button")->click();
        // Here the order is checked as well: the ids come in list order. Exporting also keeps the
        // selection, as the summary after Escape shows, whereas deleting or restoring ends it.
        QCOMPARE(exported.at(0).at(0).toStringList(), (QStringList{"a", "c"}));

        search->setText("zoe");
        // "a" and "c" are out of sight for the next two searches but stay selected, which the
        // summary shows once the field is cleared.
        QTRY_COMPARE(card_ids(f.panel), QStringList{"b"});
        search->setText("nothing like it");
        QTRY_COMPARE(count->text(), QStringLiteral("0 of 4"));
        QCOMPARE(f.find<QLabel>("empty_label")->text(), QString::fromUtf8("No transcript matches \u201cnothing like it\u201d."));

        // Escape clears the field.
        search->setFocus();
        // Unlike typing, Escape acts at once: the full list is expected on the next lines without
        // any waiting.
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QCOMPARE(card_ids(f.panel), (QStringList{"a", "b", "c", "d"}));
        QVERIFY(!count->isVisibleTo(&f.panel));
        QCOMPARE(f.summary(), QStringLiteral("2 selected"));
        f.find<QPushButton>("delete_selected_button")->click();
        QCOMPARE(sorted(deleted.at(0).at(0).toStringList()), (QStringList{"a", "c"}));
    }

    // The search stays as the list changes: new entries are filtered too.
    void search_applies_to_updates()
    {
        Fixture f;
        f.find<QLineEdit>("history_search")->setText("plan");
        // An update before the pause is over filters too.
        f.panel.update_entries({entry("a", "Plans"), entry("b", "Other")}, false, HistoryTab::Active, 2, 0);
        // No wait here: update_entries() reads the field itself rather than the last search that
        // ran. "plan" matches "Plans" as part of a word, and the count compares with the full tab.
        QCOMPARE(card_ids(f.panel), QStringList{"a"});
        QCOMPARE(f.find<QLabel>("history_match_count")->text(), QStringLiteral("1 of 2"));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(HistoryPanelTest)
#include "test_history_panel.moc"
