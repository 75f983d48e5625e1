#pragma once
// The board's end of the line: a new pseudo-terminal with a symlink to its slave, or an
// existing device. Not part of boardsim_core (it does I/O).
#include <string>

namespace boardsim {

class Line {
public:
    Line() = default;
    ~Line() { close(); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // A pseudo-terminal whose slave `link` points to. We keep a slave descriptor open
    // ourselves, raw and without TIOCEXCL or a lock, so the master does not report
    // POLLHUP while the terminal has not opened the slave yet, and nothing is echoed.
    bool openPty(const std::string& link, std::string* error);
    // An existing device (for example one end of a null-modem pair), raw.
    bool openDevice(const std::string& path, std::string* error);

    // As a pulled cable: the terminal's descriptor sees POLLHUP. Removes the link.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& slaveName() const { return slaveName_; }

private:
    int fd_ = -1;
    int slaveFd_ = -1;
    std::string link_;
    std::string slaveName_;
};

} // namespace boardsim
