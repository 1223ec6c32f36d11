#pragma once

// What the application's GUI test sets up around the application: the pinned tshark found before
// HOME moves, a temporary HOME and XDG_CONFIG_HOME, the folder the step shots go to, and the texts a
// run read, kept for the run under another locale to compare with.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

class QWidget;

namespace veltrane::apptest {

// Before the application exists: finds the pinned tshark and hands it to the application through
// VELTRANE_TSHARK, then points HOME and XDG_CONFIG_HOME into a fresh temporary folder.
void prepare();
// Removes the temporary folder.
void cleanUp();
// The pinned tshark; empty when it is not installed.
const std::string& tshark();
// A new empty folder in the temporary one.
std::filesystem::path scratch(const std::string& name);
// The recordings folder of the main job: $VELTRANE_RECORDINGS, else a scratch folder.
std::filesystem::path recordings();
// Saves the widget's grab() as <shots>/<name>.png: $VELTRANE_SHOTS, else the build tree's folder of
// this run.
void shoot(QWidget& widget, const QString& name);
// Writes the texts to <shots>/texts.txt, which ctest's app_gui_texts_agree compares across runs.
void recordTexts(const QStringList& texts);

} // namespace veltrane::apptest
