/*
 * Runs the hub as a child process and learns its port from the first line it prints. The first
 * start passes port 0; the port read back is kept and passed again by later starts. A positive
 * _pid marks a child that stop() still has to end.
 */
#include "hub_process_plain.h"

#include "spawn_first_line.h"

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
    // The hub prints its port once it listens.
    const std::string line = spawnForFirstLine(std::move(args), _pid, logPath().string());
    const int port = std::atoi(line.c_str());
    // An empty or non-numeric line gives 0: the hub counts as not listening, and the earlier port
    // is kept.
    _listening = port > 0;
    if (_listening) _port = port;
}

void PlainHubProcess::stop() {
    // The guard matters to kill(): a pid of 0 or -1 would signal a whole group of processes.
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    // Waiting also reaps the child, so no zombie is left.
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
