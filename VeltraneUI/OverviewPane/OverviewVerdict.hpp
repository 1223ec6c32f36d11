#pragma once

// The top of the Overview: the verdict banner with its chips, the judged timeframe and the
// not-seen warning in its trailing column, then the numbered findings; the banner that stands in
// for all of it while only a reconnect would reveal the client; and the next-step card below.
// Each takes its inputs as one value and changes only what differs from the last.
//
// Threads: the main thread only.

#include "OverviewRules.hpp"

#include "Theme.hpp"

#include "overview/OverviewModel.hpp"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace veltrane {

class LineText;
class InkLabel;
class OverviewFinding;
class OverviewPath;
class OverviewTimeframe;
class SymbolView;

// Overline, title and line on the left; the trailing view on the right, on the row's bottom.
class OverviewBanner : public QWidget {
    Q_OBJECT
public:
    OverviewBanner(const BannerColors& colors, const OverviewRules::BannerTexts& texts, QWidget* trailing,
                   QWidget* parent = nullptr);
    void setBanner(const BannerColors& colors, const OverviewRules::BannerTexts& texts);
    const BannerColors& colors() const { return colors_; }
    const OverviewRules::BannerTexts& texts() const { return texts_; }

private:
    BannerColors colors_;
    OverviewRules::BannerTexts texts_;
    LineText* overline_;
    LineText* title_;
    LineText* line_;
};

class OverviewChips : public QWidget {
    Q_OBJECT
public:
    explicit OverviewChips(std::vector<OverviewModel::Chip> chips, QWidget* parent = nullptr);
    void setChips(std::vector<OverviewModel::Chip> chips);
    const std::vector<OverviewModel::Chip>& chips() const { return chips_; }

private:
    void build();
    std::vector<OverviewModel::Chip> chips_;
    QVBoxLayout* column_;
};

class OverviewReconnectNeeded : public QWidget {
    Q_OBJECT
public:
    explicit OverviewReconnectNeeded(std::vector<OverviewModel::Chip> chips, QWidget* parent = nullptr);
    void setChips(std::vector<OverviewModel::Chip> chips);

private:
    OverviewChips* chips_;
};

class OverviewNext : public QWidget {
    Q_OBJECT
public:
    explicit OverviewNext(OverviewModel::Next next, QWidget* parent = nullptr);
    void setNext(OverviewModel::Next next);

private:
    OverviewModel::Next next_;
    SymbolView* mark_;
    InkLabel* line_;
};

// The findings one under the other; while it stands steady, in the height of the first two with
// the rest scrolled.
class FindingsList : public QScrollArea {
    Q_OBJECT
public:
    explicit FindingsList(QWidget* parent = nullptr);
    QVBoxLayout* cards() const { return cards_; }
    void setHeightRule(OverviewRules::ListHeight rule);
    OverviewRules::ListHeight heightRule() const { return rule_; }
    // Fits the height to the rule and the cards at the present width.
    void fit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int cardsHeight(int upTo) const;
    QWidget* inner_;
    QVBoxLayout* cards_;
    OverviewRules::ListHeight rule_ = OverviewRules::ListHeight::full;
    bool fitting_ = false;
};

class OverviewVerdict : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        OverviewModel::Verdict verdict;
        std::vector<OverviewModel::Chip> chips;
        std::optional<std::string> notSeen;
        bool searching = false;
        bool steady = false;
        std::set<RuleName> open;
        std::vector<MACAddress> addresses;
        std::optional<RuleName> activeRule;
        bool selects = false;
        bool clears = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    struct Actions {
        std::function<void(const RuleName&, const TimeWindow&)> selectWindow;
        std::function<void()> clearWindow;
        std::function<void(const RuleName&)> toggle;
    };

    OverviewVerdict(Inputs inputs, Actions actions, QWidget* parent = nullptr);
    // Updates in place what differs from the last inputs; equal inputs change nothing.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }
    // The path diagram of the model, under the banner; rebuilt only where its inputs changed.
    void setPath(const OverviewModel& model);
    OverviewPath* path() const { return path_; }
    OverviewBanner* banner() const { return banner_; }
    FindingsList* list() const { return list_; }

private:
    void apply();
    Inputs inputs_;
    Actions actions_;
    OverviewBanner* banner_;
    OverviewChips* chips_;
    OverviewTimeframe* timeframe_;
    QWidget* notSeen_;
    SymbolView* notSeenMark_;
    InkLabel* notSeenText_;
    QVBoxLayout* pathSlot_;
    OverviewPath* path_ = nullptr;
    FindingsList* list_;
    std::map<RuleName, OverviewFinding*> cards_;
};

} // namespace veltrane
