#pragma once

#include "records/transcription_entry.h"
#include "theme/theme.h"
#include "view/history_view.h"

#include <QFrame>
#include <QList>
#include <QSet>
#include <QStringList>

class QLabel;
class QLineEdit;
class QTimer;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ambrel {

class HistoryActionButton;
class HistoryCard;

// The history list on two tabs (the entries and the recycle bin), with card selection and a
// bar of bulk actions. It changes no data: it emits requests with entry ids and
// the window answers with update_entries().
class HistoryPanel : public QFrame {
    Q_OBJECT
public:
    // Cards built ahead of the visible part of the list; the History tab never holds
    // more entries than this, so only a long recycle bin is built in steps.
    static constexpr int BATCH_SIZE = 40;
    // The pause in typing after which the list follows the search.
    static constexpr int SEARCH_DELAY_MS = 120;

    explicit HistoryPanel(const Theme& theme, QWidget* parent = nullptr);

    // Replaces every card; clears the selection. Entries whose id is in
    // `highlight_ids` flash. Cards past the first BATCH_SIZE (and past the last
    // highlighted one) are built when the list is scrolled near them.
    void update_entries(const QList<TranscriptionEntry>& entries, bool recycle_bin_enabled, ambrel::HistoryTab tab,
                        int active_count, int trash_count, const QSet<QString>& highlight_ids = {});
    void clear_selection();
    bool has_selection() const { return !_visible_selection().isEmpty(); }
    // Puts the keyboard in the search field, its text selected.
    void focus_search();
    // The entries of the tab that match the search, in list order.
    const QList<TranscriptionEntry>& visible_entries() const { return entries_; }

    HistoryTab tab() const { return tab_; }
    // The cards built so far, in list order.
    const QList<HistoryCard*>& cards() const { return cards_; }
    // Selected and shown: what the selection bar's actions act on.
    QStringList selected_ids() const { return _visible_selection(); }

signals:
    void tab_changed(ambrel::HistoryTab tab);
    void delete_requested(const QStringList& ids);
    void restore_requested(const QStringList& ids);
    void copy_requested(const QStringList& ids);
    void share_requested(const QStringList& ids);
    void export_requested(const QStringList& ids);
    void open_requested(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HistoryCard* _add_card(const TranscriptionEntry& entry);
    void _build_more();
    void _on_card_selection(const QString& id, bool selected);
    void _update_selection_bar();
    void _select_all();
    void _clear_list();
    // Rebuilds the cards of the entries that match the search.
    void _show_matches(const QSet<QString>& highlight_ids = {});
    void _apply_search(const QString& query);
    QStringList _visible_selection() const;
    void _mark_current_tab();

    Theme theme_;
    HistoryTab tab_ = HistoryTab::Active;
    QList<TranscriptionEntry> all_entries_;  // the tab's
    QStringList search_keys_;                // of all_entries_
    QList<TranscriptionEntry> entries_;      // those matching the search
    QString query_;
    QSet<QString> selected_;
    QList<HistoryCard*> cards_;
    bool recycle_bin_enabled_ = false;

    QPushButton* active_tab_;
    QPushButton* trash_tab_;
    QFrame* selection_bar_;
    QLabel* selection_summary_;
    HistoryActionButton* select_all_button_;
    HistoryActionButton* restore_selected_button_;
    HistoryActionButton* delete_selected_button_;
    HistoryActionButton* export_selected_button_;
    HistoryActionButton* cancel_selection_button_;
    QLineEdit* search_field_;
    QLabel* match_count_;
    QTimer* search_timer_;
    QScrollArea* scroll_area_;
    QWidget* list_widget_;
    QVBoxLayout* list_layout_;
};

}  // namespace ambrel
