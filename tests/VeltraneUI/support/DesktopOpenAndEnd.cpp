// A process that asks the desktop to open an address and ends as soon as the opener has begun
// (it made the file the second argument names), as an application that quits right after a
// click on a link does.

#include "DesktopOpen.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <filesystem>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    QCoreApplication application(argc, argv);
    if (!veltrane::openWithDesktop(QUrl(QString::fromLocal8Bit(argv[1])))) return 3;
    for (int tries = 0; tries < 1000; ++tries) {
        if (std::filesystem::exists(argv[2])) return 0;
        QThread::msleep(10);
    }
    return 4;
}
