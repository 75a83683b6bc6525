/*
 * Shows the entries of one tab as cards, with search and bulk selection, and turns the user's
 * actions into signals for the window. update_entries() stores the tab's full list and its search
 * keys; _show_matches() filters them by query_ into entries_ and rebuilds the cards from the top,
 * and _build_more() appends further ones as scrolling nears the end. Between rebuilds cards_
 * matches the beginning of entries_, so its size is also the index of the next entry to build.
 * Selection is kept as ids in selected_, apart from the cards, so it outlives a search and can
 * cover entries that have no card yet.
 */
#include "ui/components/history_panel.h"

#include "theme/themes.h"
#include "ui/components/focus_ring.h"
#include "ui/components/history_action_button.h"
#include "ui/components/history_card.h"
#include "ui/components/history_search.h"
#include "ui/components/restyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <QVBoxLayout>

namespace ambrel {

// Creates the fixed parts once with an empty list; entries and tab counts arrive with the first
// update_entries().
HistoryPanel::HistoryPanel(const Theme& theme, QWidget* parent) : QFrame(parent), theme_(theme)
{
    setObjectName(QStringLiteral("history_panel"));
    const Spacing& s = theme.spacing;
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(s.md);
    layout->setContentsMargins(s.lg, s.lg, s.lg, s.lg);

    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(s.sm);
    active_tab_ = new QPushButton(QStringLiteral("History"), this);
    active_tab_->setObjectName(QStringLiteral("active_tab"));
    trash_tab_ = new QPushButton(QStringLiteral("Recycle bin"), this);
    trash_tab_->setObjectName(QStringLiteral("trash_tab"));
    for (QPushButton* tab : {active_tab_, trash_tab_}) {
        tab->setProperty("variant", QStringLiteral("tab"));
        tab->setCursor(Qt::PointingHandCursor);
        FocusRing::install(tab, theme.shapes.radius_md);
        tabs->addWidget(tab);
    }
    layout->addLayout(tabs);
    // A click merely asks for the other tab: tab_ and the list stay as they are until the window
    // answers with update_entries().
    connect(active_tab_, &QPushButton::clicked, this, [this] { emit tab_changed(HistoryTab::Active); });
    connect(trash_tab_, &QPushButton::clicked, this, [this] { emit tab_changed(HistoryTab::Trash); });

    auto* search_row = new QHBoxLayout;
    search_row->setSpacing(s.sm);
    search_field_ = new QLineEdit(this);
    search_field_->setObjectName(QStringLiteral("history_search"));
    search_field_->setPlaceholderText(QStringLiteral("Search transcripts (Ctrl+F)"));
    search_field_->setAccessibleName(QStringLiteral("Search transcripts"));
    search_field_->setClearButtonEnabled(true);
    match_count_ = new QLabel(this);
    match_count_->setObjectName(QStringLiteral("history_match_count"));
    match_count_->hide();
    search_row->addWidget(search_field_, 1);
    search_row->addWidget(match_count_);
    layout->addLayout(search_row);
    // textChanged also fires when the text is cleared by the clear button or by Escape, so those
    // take the same path as typing.
    connect(search_field_, &QLineEdit::textChanged, this, &HistoryPanel::_apply_search);
    // Matching a thousand entries takes well under a millisecond, rebuilding the
    // cards tens of them: the list follows once typing pauses.
    search_timer_ = new QTimer(this);
    search_timer_->setObjectName(QStringLiteral("search_timer"));
    search_timer_->setSingleShot(true);
    search_timer_->setInterval(SEARCH_DELAY_MS);
    // The lambda is needed because a pointer to _show_matches() does not carry its default
    // argument, and timeout supplies none.
    connect(search_timer_, &QTimer::timeout, this, [this] { _show_matches(); });
    // The filter sees Escape before the line edit handles it.
    search_field_->installEventFilter(this);

    selection_bar_ = new QFrame(this);
    selection_bar_->setObjectName(QStringLiteral("selection_bar"));
    auto* bar = new QHBoxLayout(selection_bar_);
    bar->setContentsMargins(s.sm, s.xs, s.sm, s.xs);
    bar->setSpacing(s.xs);
    selection_summary_ = new QLabel(QStringLiteral("0 selected"), selection_bar_);
    selection_summary_->setObjectName(QStringLiteral("selection_summary"));
    // Without this the bar's border, which reaches its children, boxes the summary in.
    selection_summary_->setAttribute(Qt::WA_TranslucentBackground);
    bar->addWidget(selection_summary_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(s.xs);
    // Buttons line up in the order of these calls. The lambda captures locals by reference, so it
    // must not outlive the constructor.
    auto make_button = [&](const QString& text, const QString& name, const QString& emphasis) {
        auto* button = new HistoryActionButton(text, theme_, selection_bar_, emphasis);
        button->setObjectName(name);
        buttons->addWidget(button);
        return button;
    };
    select_all_button_ = make_button(QStringLiteral("Select all"), QStringLiteral("select_all_button"),
                                     QStringLiteral("neutral"));
    restore_selected_button_ = make_button(QStringLiteral("Restore"), QStringLiteral("restore_selected_button"),
                                           QStringLiteral("success"));
    export_selected_button_ = make_button(QStringLiteral("Export\u2026"), QStringLiteral("export_selected_button"),
                                          QStringLiteral("neutral"));
    delete_selected_button_ = make_button(QStringLiteral("Delete"), QStringLiteral("delete_selected_button"),
                                          QStringLiteral("neutral"));
    cancel_selection_button_ = make_button(QStringLiteral("Cancel"), QStringLiteral("cancel_selection_button"),
                                           QStringLiteral("neutral"));
    bar->addLayout(buttons);
    selection_bar_->hide();
    layout->addWidget(selection_bar_);

    connect(select_all_button_, &QPushButton::clicked, this, &HistoryPanel::_select_all);
    // The ids are gathered before clear_selection() empties the set they come from. If the window
    // answers at once with update_entries(), the selection is already clear and the second
    // clearing changes nothing. Delete works the same way, while export leaves the selection in
    // place.
    connect(restore_selected_button_, &QPushButton::clicked, this, [this] {
        emit restore_requested(_visible_selection());
        clear_selection();
    });
    connect(export_selected_button_, &QPushButton::clicked, this,
            [this] { emit export_requested(_visible_selection()); });
    connect(delete_selected_button_, &QPushButton::clicked, this, [this] {
        emit delete_requested(_visible_selection());
        clear_selection();
    });
    connect(cancel_selection_button_, &QPushButton::clicked, this, &HistoryPanel::clear_selection);

    scroll_area_ = new QScrollArea(this);
    scroll_area_->setObjectName(QStringLiteral("scroll_area"));
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    list_widget_ = new QWidget;
    list_widget_->setObjectName(QStringLiteral("list_widget"));
    list_layout_ = new QVBoxLayout(list_widget_);
    list_layout_->setObjectName(QStringLiteral("list_layout"));
    list_layout_->setContentsMargins(s.xs, s.xs, s.xs, s.xs);
    list_layout_->setSpacing(s.sm);
    // Cards keep their natural height; the space below the last one stays empty.
    list_layout_->addStretch(1);
    scroll_area_->setWidget(list_widget_);
    QScrollBar* scroll_bar = scroll_area_->verticalScrollBar();
    // Scrolling changes the value. The range changes when cards are added or the panel is resized,
    // which can bring the end of the built cards into view without any scrolling, so both signals
    // are needed.
    connect(scroll_bar, &QScrollBar::valueChanged, this, &HistoryPanel::_build_more);
    connect(scroll_bar, &QScrollBar::rangeChanged, this, &HistoryPanel::_build_more);
    layout->addWidget(scroll_area_);
    _mark_current_tab();
}

// Derived from tab_, so it has to run again whenever tab_ changes.
void HistoryPanel::_mark_current_tab()
{
    const bool trash = tab_ == HistoryTab::Trash;
    set_style_property(active_tab_, "current", !trash);
    set_style_property(trash_tab_, "current", trash);
}

void HistoryPanel::_clear_list()
{
    // Deferred: the update may run inside a handler of one of these cards' signals.
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        // The stretch at the end is an item without a widget. It is taken out along with the
        // cards, which is why a new one is added after the loop.
        if (QWidget* widget = item->widget()) {
            // deleteLater() waits for the event loop; until then an old card would still be
            // painted where it stood. Hiding it removes it from view at once.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() passes ownership of the layout item to the caller, and deleting the item does
        // not delete its widget.
        delete item;
    }
    list_layout_->addStretch(1);
    cards_.clear();
}

void HistoryPanel::update_entries(const QList<TranscriptionEntry>& entries, bool recycle_bin_enabled,
                                  HistoryTab tab, int active_count, int trash_count,
                                  const QSet<QString>& highlight_ids)
{
    all_entries_ = entries;
    // Keys and entries are paired by position, so the two lists must be replaced together.
    search_keys_ = search_keys(entries);
    tab_ = tab;
    recycle_bin_enabled_ = recycle_bin_enabled;

    // Also with the bin off while it holds entries pushed out of a full history.
    trash_tab_->setVisible(recycle_bin_enabled || trash_count > 0);
    // Runs after tab_ and recycle_bin_enabled_ are set, because it refreshes the selection bar,
    // which reads both. The cards it unmarks are still the old ones.
    clear_selection();
    const bool trash = tab == HistoryTab::Trash;
    // The tab being shown is disabled, so it cannot be requested again.
    active_tab_->setEnabled(tab != HistoryTab::Active);
    trash_tab_->setEnabled(!trash);
    // The counts are passed in because the panel holds the entries of one tab at a time; a search
    // does not alter them.
    active_tab_->setText(QStringLiteral("History (%1)").arg(active_count));
    trash_tab_->setText(QStringLiteral("Recycle bin (%1)").arg(trash_count));
    // query_ is kept, so a search in progress also filters the new list.
    _show_matches(highlight_ids);
}

void HistoryPanel::_apply_search(const QString& query)
{
    // Stored at once, so an update_entries() that arrives before the timer fires already filters
    // by the new text.
    query_ = query;
    // A cleared field brings the whole list back at once.
    if (query.trimmed().isEmpty()) {
        search_timer_->stop();
        _show_matches();
    } else {
        // start() on a running timer begins the wait anew: five keys typed 50 ms apart cause one
        // rebuild, 120 ms after the last.
        search_timer_->start();
    }
}

bool HistoryPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the search field clears it (and goes no further while there is text).
    if (watched == search_field_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_field_->text().isEmpty()) {
        // Emits textChanged, so _apply_search() runs with an empty query and restores the full
        // list before this returns. With the field already empty, Escape is passed on instead.
        search_field_->clear();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void HistoryPanel::focus_search()
{
    search_field_->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the next key typed replaces it.
    search_field_->selectAll();
}

// Walks entries_ rather than selected_, since a QSet has no order and may hold entries the search
// hides. With a, b and c selected and a search that shows c, d and a, the result is c, a.
QStringList HistoryPanel::_visible_selection() const
{
    QStringList ids;
    for (const TranscriptionEntry& entry : entries_) {
        if (selected_.contains(entry.id))
            ids.append(entry.id);
    }
    return ids;
}

void HistoryPanel::_show_matches(const QSet<QString>& highlight_ids)
{
    // When update_entries() gets here while a search is pending, a later timeout would build the
    // same list again and cut a highlight short.
    search_timer_->stop();
    const bool trash = tab_ == HistoryTab::Trash;
    const QStringList words = search_words(query_);
    entries_.clear();
    for (qsizetype i : matching_positions(search_keys_, words))
        entries_.append(all_entries_.at(i));
    match_count_->setVisible(!words.isEmpty());
    match_count_->setText(QStringLiteral("%1 of %2").arg(entries_.size()).arg(all_entries_.size()));

    // Rebuilt out of sight: with the list shown, every card added would be laid out
    // and polished on its own, which costs time growing with the square of the count.
    const bool list_shown = !list_widget_->isHidden();
    list_widget_->hide();
    _clear_list();
    if (entries_.isEmpty()) {
        // Entries in the tab but none in the result means the search excluded them. A tab with no
        // entries gets its own message even if a query is typed.
        const QString text = !all_entries_.isEmpty()
                                 ? QStringLiteral("No transcript matches \u201c%1\u201d.").arg(query_.trimmed())
                             : trash ? QStringLiteral("Items you move to the recycle bin will appear here.")
                                     : QStringLiteral("Your recordings will appear here once transcribed.");
        auto* empty = new QLabel(text, list_widget_);
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setWordWrap(true);
        empty->setProperty("textRole", QStringLiteral("muted"));
        // The last item is the stretch, so this index places the label above it. The label is not
        // a card and stays out of cards_; _clear_list() removes it through the layout.
        list_layout_->insertWidget(list_layout_->count() - 1, empty);
    } else {
        // A recycle bin has no limit: build what the first screens need now, at least
        // every highlighted entry, and the rest as the list is scrolled towards them.
        qsizetype first_pass = std::min(entries_.size(), qsizetype(BATCH_SIZE));
        for (qsizetype i = 0; i < entries_.size(); ++i) {
            if (highlight_ids.contains(entries_.at(i).id))
                first_pass = std::max(first_pass, i + 1);
        }
        for (qsizetype i = 0; i < first_pass; ++i) {
            HistoryCard* card = _add_card(entries_.at(i));
            if (highlight_ids.contains(entries_.at(i).id))
                card->flash_highlight();
        }
    }
    // A search leaves selected_ alone but changes which of its entries are visible, so the count
    // and the bar must follow.
    _update_selection_bar();
    _mark_current_tab();
    list_widget_->setVisible(list_shown);
}

// Appends, so callers must go through entries_ in order, starting at cards_.size().
HistoryCard* HistoryPanel::_add_card(const TranscriptionEntry& entry)
{
    // Read before the card is appended, so it holds for the first card on the History tab alone.
    const bool latest = tab_ == HistoryTab::Active && cards_.isEmpty();
    auto* card = new HistoryCard(entry, theme_, list_widget_, latest);
    connect(card, &HistoryCard::selection_changed, this, &HistoryPanel::_on_card_selection);
    // A card names one id; wrapping it in a list lets the window serve a single card and the
    // selection bar through the same signal.
    connect(card, &HistoryCard::copy_requested, this, [this](const QString& id) { emit copy_requested({id}); });
    connect(card, &HistoryCard::share_requested, this, [this](const QString& id) { emit share_requested({id}); });
    connect(card, &HistoryCard::export_requested, this, [this](const QString& id) { emit export_requested({id}); });
    connect(card, &HistoryCard::restore_requested, this, [this](const QString& id) { emit restore_requested({id}); });
    connect(card, &HistoryCard::open_requested, this, &HistoryPanel::open_requested);
    if (selected_.contains(entry.id))
        card->set_selected(true);  // chosen by "Select all" before the card was built
    list_layout_->insertWidget(list_layout_->count() - 1, card);  // above the stretch
    cards_.append(card);
    return card;
}

// Called on scroll bar changes, and adds a batch when no more than one viewport height is left
// below. New cards raise the range, which calls this again, so it goes on until enough lies below
// or the entries run out.
void HistoryPanel::_build_more()
{
    if (cards_.size() >= entries_.size())
        return;
    const QScrollBar* bar = scroll_area_->verticalScrollBar();
    // With a maximum of 3000 and a viewport 600 high, a value of 2300 leaves 700 and nothing
    // happens; at 2400 the remaining 600 triggers the next batch.
    if (bar->maximum() - bar->value() > scroll_area_->viewport()->height())
        return;
    // With 95 entries and 40 cards this builds up to 80, and the next time up to 95.
    const qsizetype end = std::min(entries_.size(), cards_.size() + BATCH_SIZE);
    while (cards_.size() < end) {
        // The index is read from cards_ on each pass, so no entry is skipped or built twice.
        HistoryCard* card = _add_card(entries_.at(cards_.size()));
        // Shown at once, so the list is laid out once for the batch rather than once
        // per card as queued shows would have it.
        card->show();
    }
}

// The card has already updated its own look before it emitted, so just the set and the bar are
// left to do.
void HistoryPanel::_on_card_selection(const QString& id, bool selected)
{
    if (selected)
        selected_.insert(id);
    else
        selected_.remove(id);
    _update_selection_bar();
}

void HistoryPanel::_update_selection_bar()
{
    // Counts what the actions would act on: with five selected and two of them matching the
    // search, the bar says 2.
    const qsizetype n = _visible_selection().size();
    selection_summary_->setText(QStringLiteral("%1 selected").arg(n));
    selection_bar_->setVisible(n > 0);
    const bool trash = tab_ == HistoryTab::Trash;
    restore_selected_button_->setVisible(trash);
    export_selected_button_->setVisible(!trash);
    // "Move to bin" appears on the History tab while the bin is enabled. The button emits the same
    // signal under either label.
    delete_selected_button_->setText(trash || !recycle_bin_enabled_ ? QStringLiteral("Delete")
                                                                    : QStringLiteral("Move to bin"));
    delete_selected_button_->updateGeometry();
}

void HistoryPanel::_select_all()
{
    // The shown entries only: a search narrows what "all" means.
    selected_.clear();
    // Goes by entries_, not cards_: with 95 matches and 40 cards, 95 ids are selected and 40 cards
    // marked now; _add_card() marks the others when it builds them.
    for (const TranscriptionEntry& entry : entries_)
        selected_.insert(entry.id);
    for (HistoryCard* card : cards_)
        card->set_selected(true);
    _update_selection_bar();
}

void HistoryPanel::clear_selection()
{
    selected_.clear();
    // set_selected() emits nothing, so selected_ is not touched during the loop and the bar is
    // refreshed once at the end.
    for (HistoryCard* card : cards_)
        card->set_selected(false);
    _update_selection_bar();
}

}  // namespace ambrel
