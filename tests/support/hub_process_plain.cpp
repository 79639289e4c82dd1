#include "hub_process_plain.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace test_support {

PlainHubProcess::PlainHubProcess(std::filesystem::path hubBinary, std::filesystem::path folder,
                                 std::vector<std::string> extraArgs)
    : _binary(std::move(hubBinary)), _folder(std::move(folder)), _extraArgs(std::move(extraArgs)) {
    start();
}

PlainHubProcess::~PlainHubProcess() { stop(); }

void PlainHubProcess::start() {
    if (_pid > 0) return;
    _listening = false;
    std::vector<std::string> args{_binary.string(), "--db", dbPath().string(), "--port", std::to_string(_port)};
    args.insert(args.end(), _extraArgs.begin(), _extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The hub prints its port once it listens.
    std::string line;
    char c;
    while (_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const int port = std::atoi(line.c_str());
    _listening = port > 0;
    if (_listening) _port = port;
}

void PlainHubProcess::stop() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
    _listening = false;
}

std::string PlainHubProcess::log() const {
    std::ifstream in(logPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int PlainHubProcess::logged(const std::string& requestLine) const {
    std::istringstream lines(log());
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line == requestLine ? 1 : 0;
    return n;
}

}  // namespace test_support
