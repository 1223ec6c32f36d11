#pragma once

// The decoded text of the selected entry's frame. It belongs to one entry id at a time: a new id
// drops the text, and a decode's answer is kept only while the id it was started for is still the
// one held, so a late answer never shows under another entry.
//
// Threads: the main thread only; the work hands its answer back there.

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace veltrane {

class FrameDetail : public QObject {
    Q_OBJECT
public:
    // How the work answers, once: the text, or the error it failed with.
    using Reply = std::function<void(std::optional<QString> text, std::exception_ptr error)>;
    // Starts a decode and answers later on this thread; never blocks.
    using Work = std::function<void(Reply)>;

    explicit FrameDetail(QObject* parent = nullptr);

    // The decoded frame or the failure text; none before a decode.
    const std::optional<QString>& text() const { return text_; }
    bool loading() const { return loading_; }
    std::optional<std::int64_t> entry() const { return entry_; }

    // Another id drops the text and the running decode; the same id changes nothing.
    void select(std::optional<std::int64_t> id);
    void load(Work work);

    // "tshark failed: " and the error's sentence.
    static QString failureText(std::exception_ptr error);

Q_SIGNALS:
    void textChanged();
    void loadingChanged();
    void entryChanged();

private:
    void setText(std::optional<QString> text);
    void setLoading(bool loading);

    std::optional<QString> text_;
    bool loading_ = false;
    std::optional<std::int64_t> entry_;
};

} // namespace veltrane
