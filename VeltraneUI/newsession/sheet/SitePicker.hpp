#pragma once

// The Mist site picker of the sheet: a button with the chosen site that opens the organisation's
// sites below it, with a filter on top. Whether the list is open, the filter and the choice are
// the model's; the picker keeps only where the keyboard focus is.
//
// Threads: the main thread only.

#include "mist/MistSite.hpp"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QListView;

namespace veltrane {

class NewSessionModel;

// The sites to list, keyed by id; rows are handed to the view a batch at a time as it scrolls, so a
// long list is never made at once. The chosen site (same id and name) is marked.
class SiteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int idRole = Qt::UserRole + 1;
    static constexpr int chosenRole = Qt::UserRole + 2;
    static constexpr int batch = 40;

    explicit SiteListModel(QObject* parent = nullptr);
    // Starts over with these sites when they differ from the held ones; the mark is always redone.
    void setSites(std::vector<MistSite> sites, std::optional<MistSite> chosen);
    const std::vector<MistSite>& sites() const { return sites_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    std::vector<MistSite> sites_;
    std::optional<MistSite> chosen_;
    int made_ = 0;
};

// The button: the building, the site's name (primary) or "Choose a site" / "No sites"
// (secondary), the chevron; the surface colour in a rounded rectangle of radius 8 with a hairline.
class SiteButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SiteButton(QWidget* parent = nullptr);
    void show(const QString& text, bool chosen, bool open);
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool chosen_ = false;
    bool open_ = false;
};

class NewSessionSitePicker : public QWidget {
    Q_OBJECT
public:
    explicit NewSessionSitePicker(NewSessionModel& model, QWidget* parent = nullptr);
    SiteButton* button() const { return button_; }
    QWidget* panel() const { return panel_; }
    QLineEdit* filter() const { return filter_; }
    QListView* list() const { return list_; }
    SiteListModel* sites() const { return sites_; }
    bool filterFocused() const;

private:
    void refresh();
    NewSessionModel& model_;
    SiteButton* button_;
    QWidget* panel_;
    QLineEdit* filter_;
    QListView* list_;
    SiteListModel* sites_;
    bool wasOpen_ = false;
};

} // namespace veltrane
