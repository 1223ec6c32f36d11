#pragma once

// A settings file that refuses every save while only its owner may read it, for the views that say
// where a change could not be kept.

#include "SettingsBackend.hpp"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace veltrane::testing {

// Writes `file` as an empty settings file that only its owner may read, and a backend over it whose
// save judges the file by its mode: root writes any file, an ordinary user could not. Giving the
// owner write permission again lets the next save through.
inline std::shared_ptr<QSettingsBackend> readOnlySettings(const QString& file) {
    {
        QFile made(file);
        if (!made.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << file.toStdString();
        made.write("[General]\n");
    }
    if (!QFile::setPermissions(file, QFileDevice::ReadOwner)) ADD_FAILURE() << "cannot protect " << file.toStdString();
    return std::make_shared<QSettingsBackend>(
        file, [](const QString& path, const QSettingsBackend::Changes& changes) -> std::optional<QString> {
            if (!(QFile::permissions(path) & QFileDevice::WriteOwner))
                return QStringLiteral("Settings cannot be saved: %1 is not writable.").arg(path);
            return QSettingsBackend::saveToFile(path, changes);
        });
}

} // namespace veltrane::testing
