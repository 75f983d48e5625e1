#include "TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// One conversion direction; iconv keeps shift state, so each call gets its own handle.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; returns false at a sequence it cannot take, with in
    // and left pointing at it.
    bool run(const char*& in, std::size_t& left, std::string& out)
    {
        char buf[1024];
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            const std::size_t r = iconv(cd_, const_cast<char**>(&in), &left, &dst, &room);
            out.append(buf, std::size_t(dst - buf));
            if (r == std::size_t(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_;
};

const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The bytes one '?' stands for at a sequence the converter refused: the lead and the
// continuation bytes that follow it, so a sequence cut short never takes the next
// character with it.
std::size_t malformedLength(std::string_view s)
{
    const std::size_t n = std::min(s.size(), utf8SequenceLength(static_cast<unsigned char>(s[0])));
    std::size_t k = 1;
    while (k < n && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80)
        ++k;
    return k;
}

} // namespace

std::string cp932ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    Converter c("UTF-8", "CP932");
    if (!c.ok()) {
        // No converter installed: ASCII stays readable, the rest is marked.
        for (const char ch : bytes) {
            if (ch & 0x80)
                out.append(kReplacement);
            else
                out.push_back(ch);
        }
        return out;
    }
    const char* in = bytes.data();
    std::size_t left = bytes.size();
    while (!c.run(in, left, out)) {
        out.append(kReplacement);
        ++in;
        --left;
    }
    return out;
}

std::string utf8ToCp932(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    Converter c("CP932", "UTF-8");
    if (!c.ok()) {
        for (std::size_t i = 0; i < utf8.size();) {
            const unsigned char ch = static_cast<unsigned char>(utf8[i]);
            out.push_back(ch < 0x80 ? char(ch) : '?');
            i += ch < 0x80 ? 1 : malformedLength(utf8.substr(i));
        }
        return out;
    }
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    while (!c.run(in, left, out)) {
        out.push_back('?');
        const std::size_t skip = malformedLength(std::string_view(in, left));
        in += skip;
        left -= skip;
    }
    return out;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string utf8OrCp932(std::string_view bytes)
{
    return isValidUtf8(bytes) ? std::string(bytes) : cp932ToUtf8(bytes);
}

} // namespace platform
