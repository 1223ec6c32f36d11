// The D-Bus tests' main: the program first runs itself again under dbus-run-session, on a private
// session bus that ends with it and starts no service on demand, so that nothing a test posts or owns reaches the desktop's bus.
// Without dbus-run-session the tests skip, saying what is missing.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("VELTRANE_PRIVATE_BUS")) {
        std::error_code error;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
        std::vector<std::string> words{"dbus-run-session", "--config-file=" VELTRANE_PRIVATE_BUS_CONFIG, "--", "env", "VELTRANE_PRIVATE_BUS=1", error ? argv[0] : self};
        for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
        std::vector<char*> arguments;
        for (auto& word : words) arguments.push_back(word.data());
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::setenv("VELTRANE_BUS_SKIP", "not installed: dbus-run-session (Debian package dbus)", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Qt keeps argc by reference; the application gets its own copy of what GoogleTest left.
    static int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    return RUN_ALL_TESTS();
}
