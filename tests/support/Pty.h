#pragma once
// The far end of a COM port, for the terminal's tests and benchmarks: the test reads
// what the terminal wrote and writes what the board would send. Pseudo-terminals ignore
// speed and modem lines; what crosses them is bytes, nothing else.
#include <string>

namespace fx {

class Pty {
public:
    // The master is non-blocking unless a benchmark's feeder wants plain blocking writes.
    explicit Pty(bool nonBlockingMaster = true);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    bool ok() const { return master >= 0 && slave >= 0; }

    // Writes while the event loop runs: the terminal reads through the GUI thread, so a
    // write larger than the pseudo-terminal's buffer must let it work meanwhile.
    void write(const std::string& bytes);
    // What the terminal wrote up to and including `want`, or "" when it did not come
    // within the limit; the event loop runs meanwhile.
    std::string readUntil(const std::string& want, int limitMs = 3000);
    // What arrived until now and within the next ms milliseconds.
    std::string drain(int ms = 0);
    // The other side goes away: the terminal sees a hang-up.
    void hangUp();

    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up between opens
    std::string slavePath;
    std::string got;

private:
    void pump(int ms);
    void collect();
};

} // namespace fx
