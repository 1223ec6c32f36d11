/*
 * Keeps one entry id with its decoded text and loading flag, and signals real changes only; load()
 * remembers the id held when it starts, so select() has to come first.
 */
#include "FrameDetail.hpp"

#include "host/FailureText.hpp"

#include <QPointer>

#include <stdexcept>

namespace veltrane {

FrameDetail::FrameDetail(QObject* parent) : QObject(parent) {}

void FrameDetail::select(std::optional<std::int64_t> id) {
    if (id == entry_) return;
    entry_ = id;
    Q_EMIT entryChanged();
    setText(std::nullopt);
    setLoading(false);
}

void FrameDetail::load(Work work) {
    const auto key = entry_;
    setLoading(true);
    // The reply may outlive this object; QPointer turns null when it is destroyed.
    QPointer<FrameDetail> self(this);
    work([self, key](std::optional<QString> text, std::exception_ptr error) {
        // Gone, or another entry since: the answer is not this entry's any more.
        if (!self || self->entry_ != key) return;
        // An error wins over text that arrives with it.
        self->setText(text && !error ? *text : failureText(error));
        self->setLoading(false);
    });
}

QString FrameDetail::failureText(std::exception_ptr error) {
    return QStringLiteral("tshark failed: ") + QString::fromStdString(describe(error, "unknown error"));
}

// Equal text is dropped here, so textChanged always means different text.
void FrameDetail::setText(std::optional<QString> text) {
    if (text == text_) return;
    text_ = std::move(text);
    Q_EMIT textChanged();
}

void FrameDetail::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT loadingChanged();
}

} // namespace veltrane
