#pragma once

// Where the views and the store copy to. Copying replaces everything on the clipboard with exactly
// one plain string. The application copies to the system clipboard; tests put a recording form in
// its place.
//
// Threads: the main thread only.

#include <QString>
#include <QStringList>

namespace veltrane {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void copy(const QString& text) = 0;

    // The one the views use: the system clipboard unless another was installed.
    static Clipboard& shared();
    // Installs a clipboard in place of the system's (none gives the system's back); the caller keeps
    // it alive while installed.
    static void install(Clipboard* clipboard);
};

// QClipboard::setText: the new text is the only thing left on the clipboard.
class SystemClipboard final : public Clipboard {
public:
    void copy(const QString& text) override;
};

class RecordingClipboard final : public Clipboard {
public:
    void copy(const QString& text) override { copies.append(text); }
    QStringList copies;
};

} // namespace veltrane
