/*
 * Reads raw keys from files of an exact size and replaces such a file by renaming a finished
 * temporary over it.
 */
#include "key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace core::crypto {

namespace fs = std::filesystem;

void ensureSodium() {
    static std::once_flag once;
    // A throw leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("cannot initialise the crypto library");
    });
}

bool readKeyFile(const fs::path& file, unsigned char* key, size_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char*>(key), static_cast<std::streamsize>(size));
    // peek catches a file longer than size, which gcount alone would accept.
    if (in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::char_traits<char>::eof()) {
        sodium_memzero(key, size);
        return false;
    }
    return true;
}

void writeKeyFile(const fs::path& file, unsigned char* key, size_t size, const char* label) {
    const fs::path temp = file.string() + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL refuses a file that reappeared after the unlink, so the key never goes into one with
    // another mode.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, as building the message may change errno.
        const int err = errno;
        throw std::runtime_error("cannot create the " + std::string(label) + " key file: " + std::strerror(err));
    }
    // A short write counts as failure. fsync must come before the rename, or the final name could
    // point at unflushed data.
    const bool written = ::write(fd, key, size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || std::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        sodium_memzero(key, size);
        throw std::runtime_error("cannot write the " + std::string(label) + " key file");
    }
}

}  // namespace core::crypto
