#include "ui/components/history_panel.h"

#include "ui/components/history_action_button.h"
#include "ui/components/history_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ambrel {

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
        tab->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(tab);
    }
    layout->addLayout(tabs);
    connect(active_tab_, &QPushButton::clicked, this, [this] { emit tab_changed(QStringLiteral("active")); });
    connect(trash_tab_, &QPushButton::clicked, this, [this] { emit tab_changed(QStringLiteral("trash")); });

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
    delete_selected_button_ = make_button(QStringLiteral("Delete"), QStringLiteral("delete_selected_button"),
                                          QStringLiteral("neutral"));
    cancel_selection_button_ = make_button(QStringLiteral("Cancel"), QStringLiteral("cancel_selection_button"),
                                           QStringLiteral("neutral"));
    bar->addLayout(buttons);
    selection_bar_->hide();
    layout->addWidget(selection_bar_);

    connect(select_all_button_, &QPushButton::clicked, this, &HistoryPanel::_select_all);
    connect(restore_selected_button_, &QPushButton::clicked, this, [this] {
        emit restore_requested(QStringList(selected_.cbegin(), selected_.cend()));
        clear_selection();
    });
    connect(delete_selected_button_, &QPushButton::clicked, this, [this] {
        emit delete_requested(QStringList(selected_.cbegin(), selected_.cend()));
        clear_selection();
    });
    connect(cancel_selection_button_, &QPushButton::clicked, this, &HistoryPanel::clear_selection);

    scroll_area_ = new QScrollArea(this);
    scroll_area_->setObjectName(QStringLiteral("scroll_area"));
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    list_widget_ = new QWidget;
    list_widget_->setObjectName(QStringLiteral("list_widget"));
    list_layout_ = new QVBoxLayout(list_widget_);
    list_layout_->setObjectName(QStringLiteral("list_layout"));
    list_layout_->setContentsMargins(s.xs, s.xs, s.xs, s.xs);
    list_layout_->setSpacing(s.sm);
    scroll_area_->setWidget(list_widget_);
    layout->addWidget(scroll_area_);

    apply_theme(theme_, tab_);
}

QString HistoryPanel::_tab_sheet(bool current) const
{
    const Palette& p = theme_.palette;
    const Spacing& s = theme_.spacing;
    const TextStyle& body = theme_.typography.body;
    const QString look = current ? QStringLiteral("background-color: %1; color: %2; border: none;").arg(p.success, p.surface)
                                 : QStringLiteral("background-color: %1; color: %2; border: 1px solid %3;")
                                       .arg(p.surface_alt, p.text, p.border);
    return look + QStringLiteral(" border-radius: %1px; padding: %2px %3px; font-size: %4px; font-weight: %5;")
                      .arg(theme_.shapes.radius_md)
                      .arg(s.sm)
                      .arg(s.lg)
                      .arg(body.size)
                      .arg(body.weight);
}

void HistoryPanel::apply_theme(const Theme& theme, const QString& tab)
{
    theme_ = theme;
    const Palette& p = theme.palette;
    setStyleSheet(QStringLiteral("background-color: %1; border: none; border-radius: %2px;")
                      .arg(p.surface)
                      .arg(theme.shapes.radius_lg));
    const bool trash = tab == QLatin1String("trash");
    active_tab_->setStyleSheet(_tab_sheet(!trash));
    trash_tab_->setStyleSheet(_tab_sheet(trash));

    selection_bar_->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3px;")
                                      .arg(p.surface_alt, p.border)
                                      .arg(theme.shapes.radius_md));
    selection_summary_->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(p.text).arg(theme.typography.caption.size));
    for (HistoryActionButton* button :
         {select_all_button_, restore_selected_button_, delete_selected_button_, cancel_selection_button_})
        button->set_theme(theme);
    for (HistoryCard* card : cards_)
        card->apply_theme(theme);
}

void HistoryPanel::_clear_list()
{
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    cards_.clear();
}

void HistoryPanel::update_entries(const QList<TranscriptionEntry>& entries, bool recycle_bin_enabled,
                                  const QString& tab, int active_count, int trash_count,
                                  const QSet<QString>& highlight_ids)
{
    entries_ = entries;
    tab_ = tab;
    recycle_bin_enabled_ = recycle_bin_enabled;

    trash_tab_->setVisible(recycle_bin_enabled);
    clear_selection();
    const bool trash = tab == QLatin1String("trash");
    active_tab_->setEnabled(tab != QLatin1String("active"));
    trash_tab_->setEnabled(!trash);
    active_tab_->setText(QStringLiteral("History (%1)").arg(active_count));
    trash_tab_->setText(QStringLiteral("Recycle bin (%1)").arg(trash_count));

    _clear_list();
    if (entries_.isEmpty()) {
        auto* empty = new QLabel(trash ? QStringLiteral("Items you move to the recycle bin will appear here.")
                                       : QStringLiteral("Your recordings will appear here once transcribed."),
                                 list_widget_);
        empty->setObjectName(QStringLiteral("empty_label"));
        empty->setWordWrap(true);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme_.palette.text_muted));
        list_layout_->addWidget(empty);
    } else {
        const bool active = tab == QLatin1String("active");
        for (const TranscriptionEntry& entry : entries_) {
            auto* card = new HistoryCard(entry, theme_, this, active && cards_.isEmpty());
            connect(card, &HistoryCard::selection_changed, this, &HistoryPanel::_on_card_selection);
            connect(card, &HistoryCard::copy_requested, this, [this](const QString& id) { emit copy_requested({id}); });
            connect(card, &HistoryCard::share_requested, this,
                    [this](const QString& id) { emit share_requested({id}); });
            connect(card, &HistoryCard::restore_requested, this,
                    [this](const QString& id) { emit restore_requested({id}); });
            if (highlight_ids.contains(entry.id))
                card->flash_highlight();
            list_layout_->addWidget(card);
            cards_.append(card);
        }
    }
    _update_selection_bar();
    apply_theme(theme_, tab_);
}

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
    const qsizetype n = selected_.size();
    selection_summary_->setText(QStringLiteral("%1 selected").arg(n));
    selection_bar_->setVisible(n > 0);
    const bool trash = tab_ == QLatin1String("trash");
    restore_selected_button_->setVisible(trash);
    delete_selected_button_->setText(trash || !recycle_bin_enabled_ ? QStringLiteral("Delete")
                                                                    : QStringLiteral("Move to bin"));
    delete_selected_button_->updateGeometry();
}

void HistoryPanel::_select_all()
{
    selected_.clear();
    for (const TranscriptionEntry& entry : entries_)
        selected_.insert(entry.id);
    for (HistoryCard* card : cards_)
        card->set_selected(true);
    _update_selection_bar();
}

void HistoryPanel::clear_selection()
{
    selected_.clear();
    for (HistoryCard* card : cards_)
        card->set_selected(false);
    _update_selection_bar();
}

}  // namespace ambrel
