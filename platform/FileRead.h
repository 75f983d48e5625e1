#pragma once
// Opening a file named from outside (a settings file, a firmware file) for reading, so
// that no path can make the program wait: a FIFO without a writer, a terminal or a
// folder are refused with a reason before anything is read, and a device is never
// opened at all (opening a serial port would already change its modem lines).
#include <cstdint>
#include <string>

namespace platform {

struct ReadableFile {
    int fd = -1;            // blocking, close-on-exec; the caller closes it
    int error = 0;          // errno of a failed open (ENOENT: no such file), else 0
    std::string why;        // a few words for the user when fd < 0
    std::uint64_t size = 0; // when it was opened
};

// Opens `path` when it is a regular file (a link to one counts).
ReadableFile openRegularFile(const std::string& path);

// The whole file into `data`; false with *why (and *error, errno-like) otherwise.
bool readRegularFile(const std::string& path, std::string& data, std::string* why = nullptr,
                     int* error = nullptr);

} // namespace platform
