#pragma once

// A real shelvio-hub process for the tests without Qt: its own database in `folder`, a free
// loopback port, its request log (stderr: one line per request, "METHOD PATH STATUS") kept in a
// file. Ended with the scope.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class PlainHubProcess final {
public:
    // `extraArgs` go on the hub's command line after its database and port.
    PlainHubProcess(std::filesystem::path hubBinary, std::filesystem::path folder,
                    std::vector<std::string> extraArgs = {});
    ~PlainHubProcess();
    PlainHubProcess(const PlainHubProcess&) = delete;
    PlainHubProcess& operator=(const PlainHubProcess&) = delete;

    // A second start reuses the database and the port (the hub coming back); its log starts empty.
    void start();
    // SIGTERM, and waits for the process to end.
    void stop();

    // Whether the last start() is listening.
    bool started() const { return _listening; }
    int port() const { return _port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::filesystem::path dbPath() const { return _folder / "hub.sqlite"; }
    std::filesystem::path logPath() const { return _folder / "hub.log"; }
    // The request log of the running hub so far.
    std::string log() const;
    // The lines of log() that are `requestLine` ("POST /api/relay/mailbox 201").
    int logged(const std::string& requestLine) const;

private:
    std::filesystem::path _binary;
    std::filesystem::path _folder;
    std::vector<std::string> _extraArgs;
    pid_t _pid = -1;
    int _port = 0;
    bool _listening = false;
};

}  // namespace test_support
