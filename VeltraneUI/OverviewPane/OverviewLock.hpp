#pragma once

// The "Listening" card of a recording session: where each capture radio listens, the radios'
// status line and the reference client with how far its traffic counts. While capB's target may be
// changed it carries "Change capB…", whose popup holds the roam-target form, built afresh at each
// opening. The card only shows and opens; it changes nothing itself.
//
// Place, reason and names quote Mist and the air: a line that mixes two inks is rich text, so
// each part is escaped before it is composed; every other label is plain text.
//
// Threads: the main thread only.

#include "RowWindow.hpp"

#include "overview/OverviewModel.hpp"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace veltrane {

class RoamTargetPicker;
class SessionStore;

// A radio's summary line: channel · place, then " · " and the reason in the secondary ink; it wraps
// and its text can be selected.
class LockSummaryLine : public QLabel {
    Q_OBJECT
public:
    explicit LockSummaryLine(const OverviewModel::LockRow& row, QWidget* parent = nullptr);
    // The line as it reads, without markup.
    QString plainText() const { return plain_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void compose();
    std::string line_;
    std::optional<std::string> reason_;
    QString plain_;
};

class OverviewLock : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        std::vector<OverviewModel::LockRow> rows;
        std::string status;
        std::optional<OverviewModel::ReferenceLine> reference;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    explicit OverviewLock(QWidget* parent = nullptr);

    // The store only while capB's target may be changed; without it the button and its popup go.
    // Equal inputs rebuild nothing.
    void setInputs(Inputs inputs, SessionStore* store);
    const Inputs& inputs() const { return inputs_; }

    QAbstractButton* changeButton() const { return change_; }
    // The popup's form while it is open.
    RoamTargetPicker* picker() const;
    bool changing() const { return picker() != nullptr; }
    void setChanging(bool changing);
    // What the reference address's menu offers now: "Copy Address", none without a reference.
    std::vector<CopyItem> addressEntries() const;

private:
    void buildHeading();
    void buildContent();

    Inputs inputs_;
    bool built_ = false;
    SessionStore* store_ = nullptr;
    QVBoxLayout* body_;
    QWidget* heading_ = nullptr;
    QAbstractButton* change_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<QFrame> popup_;
};

} // namespace veltrane
