// Planted for tests/VeltraneUI/plain-text-rule-test.py: never built.

#include <QMessageBox>
#include <QWidget>

void plantedTitle(QWidget& window, const QString& folder) {
    window.setWindowTitle(folder + " [*]"); // breach: a window title from outside text
    QMessageBox::warning(&window, "Open", folder); // breach: a static message box
}
