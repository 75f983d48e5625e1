#pragma once
// Cuts the incoming byte stream into board messages by the receive delimiter.
//
// A message is complete at its delimiter byte (ETX and CR stay at its end; LF too in
// LF mode), at CR LF in CRLF mode (both dropped), or when it holds more than kLimit
// bytes. In CRLF mode an empty line becomes the text "<CRLF>" and a "." line is dropped;
// both are acknowledgements from the board. The idle flush is the caller's: it hands
// over whatever has gathered when the line has been quiet long enough.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core {

enum class RecvMode : int { None = 0, Etx = 1, Cr = 2, Lf = 3, CrLf = 4, All = 5 };
RecvMode recvModeFor(std::string_view recvDlmt);

class MessageAssembler {
public:
    static constexpr int kLimit = 4096; // more than this completes a message
    static constexpr int kBufferSize = 4100;

    enum class Result { Gathering, Complete, Ack };
    struct Feed {
        bool complete = false;     // buffer holds a message to dispatch
        bool responseSeen = false; // an acknowledgement line arrived
    };

    explicit MessageAssembler(RecvMode mode = RecvMode::CrLf) : mode_(mode) {}
    void setMode(RecvMode m) { mode_ = m; }
    RecvMode mode() const { return mode_; }

    Feed feed(std::uint8_t byte);

    const std::uint8_t* data() const { return buffer_; }
    int length() const { return length_; }
    void clear() { length_ = 0; }

private:
    RecvMode mode_;
    int length_ = 0;
    std::uint8_t buffer_[kBufferSize] = {};
};

} // namespace core
