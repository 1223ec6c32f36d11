/*
 * Turns a quit signal into a byte in a pipe and, in the Qt event loop, into a call of quit. The
 * constructor makes the pipe before it installs a handler, and the destructor puts the earlier
 * handlers back before it closes the pipe. Without a pipe no handler is installed.
 */
#include "QuitSignals.hpp"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace veltrane {

namespace {

// The pipe's ends; the write end is all the handler touches.
int wakeRead = -1;
volatile std::sig_atomic_t wakeWrite = -1;
constexpr std::array quitSignals{SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, quitSignals.size()> before{};
std::array<bool, quitSignals.size()> handlerTaken{};

void onQuitSignal(int) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    if (wakeWrite >= 0) (void)!::write(wakeWrite, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = ends[0];
    wakeWrite = ends[1];
    notifier_ = new QSocketNotifier(wakeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[64];
        // Emptied whole, so that signals close together make one call; the non-blocking end stops
        // the loop when nothing is left.
        while (::read(wakeRead, bytes, sizeof bytes) > 0) {
        }
        if (quit_) quit_();
    });
    for (std::size_t i = 0; i < quitSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(quitSignals[i], nullptr, &before[i]) != 0) continue;
        // Started under nohup, the user asked to outlive the terminal.
        if (quitSignals[i] == SIGHUP && !(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN) continue;
        handlerTaken[i] = ::sigaction(quitSignals[i], &action, nullptr) == 0;
    }
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    // A hang-up left ignored was not taken, so it is not put back either.
    for (std::size_t i = 0; i < quitSignals.size(); ++i)
        if (std::exchange(handlerTaken[i], false)) ::sigaction(quitSignals[i], &before[i], nullptr);
    const int write = wakeWrite;
    // Cleared before the close, after which the number may belong to another file.
    wakeWrite = -1;
    delete notifier_;
    ::close(write);
    ::close(wakeRead);
    wakeRead = -1;
}

} // namespace veltrane
