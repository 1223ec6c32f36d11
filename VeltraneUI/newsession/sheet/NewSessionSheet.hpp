#pragma once

// The new-session sheet: the form (a fixed-width stack of sections, scrolled once it would push the
// footer past the most height the sheet may take), the footer with Cancel and Start, and the work
// that keeps the readiness current while the sheet is on screen. The form's state is the model's;
// the sheet keeps only the focus, the measured heights and the text of a refused start.
//
// Threads: the main thread only.

#include "ClientSearchRow.hpp"

#include "host/MacWiFi.hpp"
#include "live/plan/run/SessionStart.hpp"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltrane {

class InkLabel;
class NewSessionChecks;
class NewSessionChoice;
class NewSessionClientRow;
class NewSessionCompareRow;
class NewSessionFooter;
class NewSessionModel;
class NewSessionRoamTargetRow;
class NewSessionSiteRow;

// The form's scroll view height: none until the form is measured, then the form's own height, but
// never so much that the footer leaves the most height the sheet may take.
std::optional<int> formScrollHeight(std::optional<double> maxHeight, double footerHeight, double formHeight);

// The note on this computer's own traffic shows while the channel, the Wi-Fi state or the Bluetooth
// state is unknown; once all are known the readiness lines say what matters.
bool showsReadyNote(const std::optional<ChannelSpan>& channel, const std::optional<MacWiFi>& mac);

class NewSessionSheet : public QDialog {
    Q_OBJECT
public:
    enum class Field { search, mac };

    NewSessionSheet(std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                    std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent = nullptr);
    ~NewSessionSheet() override;

    NewSessionModel& model() const { return *model_; }
    std::optional<double> maxHeight() const { return maxHeight_; }
    // What "Settings" in the Mist-not-set-up row opens, and what opens the compare-with note's link.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }
    void setOpenLink(std::function<void(const QUrl&)> open) { openLink_ = std::move(open); }

    // The keyboard focus as the form's two focus targets; setting it to a field that is not on
    // screen or not enabled does nothing.
    std::optional<Field> focusField() const;
    void setFocusField(std::optional<Field> field);

    // Start's action: the model's start at the model's present time, handed on once its link is
    // made, or the refusal kept as text.
    void startAction();
    const std::optional<std::string>& startError() const { return startError_; }

    double formHeight() const { return formHeight_; }
    double footerHeight() const { return footerHeight_; }
    // Whether the tasks of the sheet's time on screen run.
    bool tasksRunning() const { return bool(life_); }

    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* form() const { return form_; }
    NewSessionFooter* footer() const { return footer_; }
    NewSessionChoice* mistCard() const { return mistCard_; }
    NewSessionChoice* sensorCard() const { return sensorCard_; }
    // The fields of the mode shown; none in the other.
    QLineEdit* macField() const;
    QLineEdit* searchField() const;
    NewSessionClientRow* clientRow() const { return clientRow_; }
    NewSessionSiteRow* siteRow() const { return siteRow_; }
    QWidget* mistProblemRow() const { return mistProblemRow_; }
    NewSessionRoamTargetRow* roamRow() const { return roamRow_; }
    NewSessionCompareRow* compareRow() const { return compareRow_; }
    InkLabel* readyNote() const { return readyNote_; }
    NewSessionChecks* checks() const { return checks_; }

public Q_SLOTS:
    // For the window: the most height, in points; 0 or less means none.
    void setMaxHeight(double points);
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Section { sensorOnly, mistRows, mistProblem };
    void buildForm();
    void buildSection();
    void refresh();
    void measure();
    void startTasks();
    void stopTasks();
    void chooseMist();
    void chooseSensorOnly();

    std::shared_ptr<NewSessionModel> model_;
    std::optional<double> maxHeight_;
    std::function<void(SessionStart)> start_;
    std::function<void()> cancel_;
    std::function<void()> openSettings_;
    std::function<void(const QUrl&)> openLink_;
    std::optional<std::string> startError_;
    double formHeight_ = 0;
    double footerHeight_ = 0;
    bool cancelling_ = false;

    std::unique_ptr<std::stop_source> life_;
    QPointer<QObject> lifeContext_;

    QScrollArea* scroll_ = nullptr;
    QWidget* form_ = nullptr;
    QVBoxLayout* formLayout_ = nullptr;
    QWidget* footerBlock_ = nullptr;
    NewSessionFooter* footer_ = nullptr;
    NewSessionChoice* mistCard_ = nullptr;
    NewSessionChoice* sensorCard_ = nullptr;
    QWidget* section_ = nullptr;
    std::optional<Section> sectionKind_;
    QPointer<QWidget> mac_;
    QPointer<NewSessionClientRow> clientRow_;
    QPointer<NewSessionSiteRow> siteRow_;
    QPointer<QWidget> mistProblemRow_;
    QPointer<QWidget> mistProblemMark_;
    QPointer<InkLabel> mistProblemText_;
    QPointer<QWidget> mistSettings_;
    NewSessionRoamTargetRow* roamRow_ = nullptr;
    NewSessionCompareRow* compareRow_ = nullptr;
    InkLabel* readyNote_ = nullptr;
    NewSessionChecks* checks_ = nullptr;
};

// The session window's factory: the sheet over the model of this opening.
QDialog* makeNewSessionSheet(std::shared_ptr<NewSessionModel> model, std::optional<double> maxHeight,
                             std::function<void(SessionStart)> start, std::function<void()> cancel, QWidget* parent);

} // namespace veltrane
