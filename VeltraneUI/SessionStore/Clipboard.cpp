/*
 * Hands a copy to the installed clipboard, else to a system one made on first use; install() keeps
 * just the pointer, so null restores the system's.
 */
#include "Clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>

namespace veltrane {

static Clipboard* installed = nullptr;

Clipboard& Clipboard::shared() {
    static SystemClipboard system;
    return installed ? *installed : system;
}

void Clipboard::install(Clipboard* clipboard) { installed = clipboard; }

void SystemClipboard::copy(const QString& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text, QClipboard::Clipboard);
}

} // namespace veltrane
