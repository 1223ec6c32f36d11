#include "SensorSshd.hpp"

#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "kit/Processes.hpp"
#include "sensor/RecordListing.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veltrane::sshtest {

namespace {

constexpr const char* sshdPath = "/usr/sbin/sshd";
constexpr const char* sshPath = "/usr/bin/ssh";
constexpr const char* keygenPath = "/usr/bin/ssh-keygen";

// A stand-in for the radio command with canned answers: the status report and exit status from
// files in the home, a sweep that runs until its channel closes, record fetch from files/, and
// "channels <case>" answers that make outputs, errors and statuses on demand.
constexpr const char* radioStub = R"SH(#!/bin/sh
if [ "${1-}" = -s ]; then shift 2; fi
case "${1-}" in
status)
    [ -f "$HOME/status.out" ] && cat "$HOME/status.out"
    exit "$(cat "$HOME/status.exit" 2>/dev/null || echo 0)" ;;
sweep)
    echo $$ >"$HOME/sweep.pid"
    trap '' PIPE
    n=0
    while echo "hop role=$2 freq=2412 n=$n"; do n=$((n + 1)); sleep 0.1; done
    exit 0 ;;
record)
    [ "$2" = fetch ] && exec cat "$HOME/files/$4"
    exit 1 ;;
channels)
    case $2 in
    both) printf 'out one\nout two\n'; printf 'err one\n\nerr two\n' >&2; exit 3 ;;
    out-only) printf '  only out  \n'; exit 3 ;;
    err-only) printf 'only err\n' >&2; exit 3 ;;
    silent) exit 3 ;;
    no-newline) printf 'first\nlast'; exit 0 ;;
    warn) printf ' kept \n\n'; printf 'a warning\n' >&2; exit 0 ;;
    *) printf 'usage\n' >&2; exit 2 ;;
    esac ;;
*)
    echo "veltrane-radio: unknown ${1-}" >&2
    exit 2 ;;
esac
)SH";

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path& path, const std::string& text, std::filesystem::perms perms) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    std::filesystem::permissions(path, perms);
}

constexpr auto executable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                            std::filesystem::perms::others_exec;
constexpr auto privateFile = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Runs a tool to its end; its error output when it fails.
void runTool(const std::string& path, const std::vector<std::string>& arguments) {
    auto err = std::make_shared<DataBuffer>();
    const int status = veltrane::run(path, arguments, std::nullopt, std::nullopt, {},
                                     [err](std::string_view chunk) { err->append(chunk); });
    if (status != 0) throw std::runtime_error(fmt::format("{} failed ({}): {}", path, status, err->text()));
}

std::string userName() {
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry) throw std::runtime_error("no name for this user");
    return entry->pw_name;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

bool eventually(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string startRecorder(const SensorLink& link, const SensorClaim& claim,
                          const std::map<Radio, std::string>& filters) {
    const auto held = link.claim(claim);
    if (!held || !held->receive()) throw std::runtime_error("the sensor did not confirm the claim");
    const auto started = link.run(SensorCommand::RecordStart{claim.session, filters});
    const auto listing = RecordListing::parse(started);
    if (!listing || !listing->state.isRunning()) return started;
    // The recorder took the claim over: the claim's ssh channel ends.
    try {
        while (held->receive()) {
        }
    } catch (const SensorError&) {
    }
    return started;
}

bool processAlive(int pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0) return errno == EPERM;
    // A zombie (ended, not yet reaped by its parent) counts as gone.
    const auto stat = readText(fmt::format("/proc/{}/stat", pid));
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

std::optional<double> loggedRunSeconds(const std::string& line) {
    const auto prefix = std::string("ssh ") + SensorSshd::destination + " " + line;
    std::optional<double> seconds;
    for (const auto& entry : LogStore::shared().entriesSince(0)) {
        if (!entry.message.starts_with(prefix)) continue;
        const auto exit = entry.message.find(": exit ", prefix.size());
        const auto in = exit == std::string::npos ? exit : entry.message.find(" in ", exit);
        if (in != std::string::npos) seconds = std::strtod(entry.message.c_str() + in + 4, nullptr);
    }
    return seconds;
}

std::optional<std::string> SensorSshd::unavailable() {
    for (const char* tool : {sshdPath, sshPath, keygenPath})
        if (::access(tool, X_OK) != 0) return fmt::format("{} is missing (Debian: openssh-server, openssh-client)", tool);
    return std::nullopt;
}

SensorSshd::SensorSshd() {
    std::string templ = "/tmp/vsshd.XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    folder_ = templ;
    try {
        makeKey(folder_ / "host_key");
        makeKey(folder_ / "user_key");
        writeText(folder_ / "authorized_keys", readText(folder_ / "user_key.pub"), privateFile);

        std::filesystem::create_directories(home() / "bin");
        std::filesystem::create_directories(home() / "files");
        // The sensor's own radio command, on a fake sensor whose files lie in the home.
        std::filesystem::create_symlink(VELTRANE_SOURCE_DIR "/sensor-software/scripts/veltrane-radio",
                                        home() / "bin/veltrane-radio");
        for (const char* folder : {"run", "etc", "sys", "record"}) std::filesystem::create_directories(home() / folder);
        writeHomeFile("radios.conf", "capA=00:0a:f5:11:22:a1\ncapB=00:0a:f5:11:22:b2\ncountry=NL\n");
        writeHomeFile("etc/version", "v0.9-test\n");
        installTool("sudo", "#!/bin/sh\nexec \"$@\"\n");
#ifdef VELTRANE_CAP
        std::filesystem::create_symlink(VELTRANE_CAP, home() / "bin/veltrane-cap");
#endif
        // The session enters the sensor's home and runs the very line the client sent.
        writeText(folder_ / "enter",
                  fmt::format("#!/bin/sh\ncd '{0}' || exit 1\nHOME='{0}'\nPATH='{0}/bin':\"$PATH\"\n"
                              "VELTRANE_CONF='{0}/radios.conf'\nVELTRANE_VERSION_FILE='{0}/etc/version'\n"
                              "VELTRANE_SYSFS='{0}/sys'\nVELTRANE_RUN='{0}/run'\nVELTRANE_LOCK='{0}/run/veltrane-radio'\n"
                              "VELTRANE_RECORD_DIR='{0}/record'\nVELTRANE_CLAIM_WAIT=1\nFAKE='{0}/fake'\nSTUB_LOG='{0}/stub.log'\n"
                              "export HOME PATH VELTRANE_CONF VELTRANE_VERSION_FILE VELTRANE_SYSFS VELTRANE_RUN "
                              "VELTRANE_LOCK VELTRANE_RECORD_DIR VELTRANE_CLAIM_WAIT FAKE STUB_LOG\n"
                              "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n",
                              home().string()),
                  executable);

        port_ = freePort();
        writeText(folder_ / "sshd_config",
                  fmt::format("Port {port}\nListenAddress 127.0.0.1\nHostKey {dir}/host_key\nPidFile {dir}/sshd.pid\n"
                              "AuthorizedKeysFile {dir}/authorized_keys\nAuthenticationMethods publickey\n"
                              "PubkeyAuthentication yes\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                              "UsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\nAllowUsers {user}\n"
                              "ForceCommand {dir}/enter\nPermitUserEnvironment no\nMaxSessions 64\nMaxStartups 64\n"
                              "X11Forwarding no\nAllowTcpForwarding no\nPrintMotd no\n",
                              fmt::arg("port", port_), fmt::arg("dir", folder_.string()), fmt::arg("user", userName())),
                  privateFile);
        // As root sshd wants its privilege-separation folder; the system's service never runs.
        if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

        startServer();

        writeText(folder_ / "known_hosts", knownHostsLine(folder_ / "host_key.pub") + "\n", privateFile);
        writeClientConfig("ssh_config", port_, folder_ / "known_hosts");
    } catch (...) {
        stop();
        throw;
    }
}

void SensorSshd::startServer() {
    const int log = ::open((folder_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    const std::string config = (folder_ / "sshd_config").string();
    std::vector<std::string> words{sshdPath, "-D", "-e", "-f", config};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&serverPid_, sshdPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(log);
    if (spawned != 0) {
        serverPid_ = -1;
        throw std::runtime_error(std::string("sshd: ") + std::strerror(spawned));
    }
    // A server that ended at its start is reaped here: its id is then free, and the stop after the
    // throw must not signal whatever process takes it.
    const auto ended = [&] {
        if (::waitpid(serverPid_, nullptr, WNOHANG) != serverPid_) return false;
        serverPid_ = -1;
        return true;
    };
    if (!eventually([&] { return accepts(port_) || ended(); }, 10) || !accepts(port_))
        throw std::runtime_error("sshd did not start: " + readText(folder_ / "sshd.log"));
}

namespace {

// The processes whose environment names this folder's run folder: what the sensor's sessions
// started, still running after the server and its connections went, as a sensor's would.
std::vector<int> processesOf(const std::filesystem::path& run) {
    const std::string entry = "VELTRANE_RUN=" + run.string();
    std::vector<int> found;
    for (const int pid : testkit::processIds()) {
        std::ifstream environment(fmt::format("/proc/{}/environ", pid), std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0')) {
            if (variable != entry) continue;
            found.push_back(pid);
            break;
        }
    }
    return found;
}

} // namespace

void SensorSshd::stopServer() {
    if (serverPid_ <= 0) return;
    // The connections' own sshd processes, so that every connection drops at once; what runs
    // inside them stays, as on a sensor whose network went away.
    std::vector<int> connections;
    std::vector<int> parents{serverPid_};
    for (std::size_t next = 0; next < parents.size(); ++next) {
        for (const int pid : testkit::processIds()) {
            std::string stat;
            try {
                stat = readText(fmt::format("/proc/{}/stat", pid));
            } catch (const std::exception&) {
                continue;
            }
            const auto close = stat.rfind(')');
            const auto open = stat.find('(');
            if (close == std::string::npos || open == std::string::npos || close + 4 >= stat.size()) continue;
            std::istringstream fields(stat.substr(close + 4));
            int parent = 0;
            fields >> parent;
            if (parent != parents[next] || stat.substr(open + 1, close - open - 1) != "sshd") continue;
            parents.push_back(pid);
            connections.push_back(pid);
        }
    }
    ::kill(serverPid_, SIGKILL);
    ::waitpid(serverPid_, nullptr, 0);
    serverPid_ = -1;
    for (const int pid : connections) ::kill(pid, SIGKILL);
}

SensorSshd::~SensorSshd() { stop(); }

void SensorSshd::stop() {
    if (folder_.empty()) return;
    // The master connections first: they hold the server's session processes.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "control", ignored)) {
        veltrane::run(sshPath, {"-o", "ControlPath=" + entry.path().string(), "-O", "exit", destination},
                      std::nullopt, std::nullopt, {}, {});
    }
    if (serverPid_ > 0) {
        ::kill(serverPid_, SIGTERM);
        ::waitpid(serverPid_, nullptr, 0);
        serverPid_ = -1;
    }
    // What the sessions left running (a claim whose channel dropped goes on to record) would
    // write into the folder after it is gone, and run on beside the tests after this one.
    const auto run = home() / "run";
    for (const int pid : processesOf(run)) ::kill(pid, SIGKILL);
    eventually([&] { return processesOf(run).empty(); }, 5);
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

void SensorSshd::makeKey(const std::filesystem::path& path) const {
    runTool(keygenPath, {"-q", "-t", "ed25519", "-N", "", "-C", "veltrane-test", "-f", path.string()});
}

std::string SensorSshd::knownHostsLine(const std::filesystem::path& publicKey) const {
    std::istringstream words(readText(publicKey));
    std::string type, key;
    words >> type >> key;
    return fmt::format("[127.0.0.1]:{} {} {}", port_, type, key);
}

std::filesystem::path SensorSshd::writeClientConfig(const std::string& name, int port,
                                                    const std::filesystem::path& knownHosts) const {
    const auto path = folder_ / name;
    writeText(path,
              fmt::format("Host {alias}\n  HostName 127.0.0.1\n  Port {port}\n  User {user}\n"
                          "  IdentityFile {dir}/user_key\n  IdentitiesOnly yes\n  UserKnownHostsFile {known}\n"
                          "  GlobalKnownHostsFile /dev/null\n  UpdateHostKeys no\n",
                          fmt::arg("alias", destination), fmt::arg("port", port), fmt::arg("user", userName()),
                          fmt::arg("dir", folder_.string()), fmt::arg("known", knownHosts.string())),
              privateFile);
    return path;
}

std::vector<std::string> SensorSshd::options(const std::filesystem::path& config, const std::string& control) const {
    std::filesystem::create_directories(folder_ / "control");
    std::vector<std::string> list{"-F", config.string()};
    for (auto option : SSHSensorLink::defaultOptions()) {
        if (option.starts_with("ControlPath=")) option = "ControlPath=" + (folder_ / "control" / control).string() + "-%C";
        list.push_back(std::move(option));
    }
    return list;
}

std::shared_ptr<SSHSensorLink> SensorSshd::link() const { return linkWith(folder_ / "ssh_config", "m"); }

std::shared_ptr<SSHSensorLink> SensorSshd::linkWith(const std::filesystem::path& config, const std::string& control,
                                                    const std::string& destination) const {
    return std::make_shared<SSHSensorLink>(destination, "/usr/bin/ssh", options(config, control));
}

void SensorSshd::fakeSensor() const {
    // The radio command's own test harness builds it; its functions need nothing of bats but this.
    runTool("/bin/bash",
            {"-c",
             "bats_require_minimum_version() { :; }; BATS_TEST_DIRNAME=\"$1\"; source \"$1/helpers.bash\"; "
             "SYS=\"$2/sys\" FAKE=\"$2/fake\" STUBS=\"$2/bin\" STUB_LOG=\"$2/stub.log\"; make_stubs && fake_sensor",
             "fake-sensor", VELTRANE_SOURCE_DIR "/tests/sensor-software", home().string()});
}

void SensorSshd::useCannedRadio() const { installTool("veltrane-radio", radioStub); }

void SensorSshd::installTool(const std::string& name, const std::string& script) const {
    const auto path = home() / "bin" / name;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    writeText(path, script, executable);
}

void SensorSshd::writeHomeFile(const std::string& name, const std::string& bytes) const {
    const auto path = home() / name;
    std::filesystem::create_directories(path.parent_path());
    writeText(path, bytes, privateFile | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

} // namespace veltrane::sshtest
