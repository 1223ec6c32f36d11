#pragma once

// The band and width controls of the sheet's rows: the band selector (segments of which at most
// one is checked), the width picker that offers only what the band allows, and the channel entry
// that puts both beside a typed channel number.
//
// Threads: the main thread only.

#include "analysis/channels/Band.hpp"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLineEdit;

namespace veltrane {

class FieldFrame;
class HousePicker;
class NewSessionModel;

// Segments labelled with the bands' names, fixed at creation. A click on a segment reports its
// band; which segment shows checked is only ever what the last `update` said, so a click on the
// checked one keeps it, and a selection that names no band checks none.
class NewSessionBandChoice : public QWidget {
    Q_OBJECT
public:
    // Mist band texts ("24", "5", "6") with whether each may be chosen.
    using Bands = std::vector<std::pair<std::string, bool>>;
    explicit NewSessionBandChoice(const Bands& bands, QWidget* parent = nullptr);
    // Enabled states by position and the checked segment; the labels stay.
    void update(const Bands& bands, const std::optional<std::string>& selection);
    std::optional<std::string> selection() const { return selection_; }
    QAbstractButton* segment(int index) const { return segments_.at(std::size_t(index)); }
    int count() const { return int(segments_.size()); }

Q_SIGNALS:
    void chosen(const std::string& band);

private:
    void applySelection();
    std::vector<std::string> bands_;
    std::vector<QAbstractButton*> segments_;
    std::optional<std::string> selection_;
};

// "Auto", 20, 40, 80, 160 MHz; the widths the band forbids are shown but cannot be chosen. A held
// width the band forbids is still labelled; what is chosen is stored through the band's rule.
class NewSessionWidthPicker : public QWidget {
    Q_OBJECT
public:
    explicit NewSessionWidthPicker(const QString& title, QWidget* parent = nullptr);
    void update(std::optional<int> width, Band band);
    HousePicker* picker() const { return picker_; }

Q_SIGNALS:
    // What the band allows of the chosen entry (none: "Auto").
    void chosen(std::optional<int> width);

private:
    HousePicker* picker_;
    Band band_ = Band::ghz5;
    bool syncing_ = false;
};

// "Auto" or the width and " MHz".
QString widthLabel(std::optional<int> width);
// The Mist band text a band is shown as, and the band a chosen text names ("24" read as "2.4").
std::string mistBandText(Band band);
std::optional<Band> bandOfMistText(const std::string& text);

// Band, channel number and width of one channel of the form: the client's (sensor-only mode) or
// the roam target's. Edits go to the model as typed; the model keeps the width valid on a band
// change.
class NewSessionChannelEntry : public QWidget {
    Q_OBJECT
public:
    enum class Use { client, roamTarget };
    NewSessionChannelEntry(NewSessionModel& model, Use use, const QString& title, const QString& prompt,
                           QWidget* parent = nullptr);
    NewSessionBandChoice* bandChoice() const { return bands_; }
    QLineEdit* field() const { return field_; }
    NewSessionWidthPicker* widthPicker() const { return width_; }

private:
    void refresh();
    Band band() const;
    std::string text() const;
    std::optional<int> width() const;
    NewSessionModel& model_;
    Use use_;
    NewSessionBandChoice* bands_;
    QLineEdit* field_;
    FieldFrame* frame_;
    NewSessionWidthPicker* width_;
};

} // namespace veltrane
