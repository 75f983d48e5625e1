#pragma once
// A scratch folder for the targets that read files: made once per process, emptied
// before each input, removed at exit. Inputs never reach outside it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace fuzz {

inline const std::string& scratch()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/fuzz_tree_XXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        std::string d = tmpl;
        static std::string forExit;
        forExit = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(forExit, ec);
        });
        return d;
    }();
    return dir;
}

// Empties the scratch folder, whatever the last input left in it.
inline void clearScratch()
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

inline void makeDirs(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
}

inline void putFile(const std::string& path, std::string_view content)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
}

// Takes bytes off the front of the input, so that one input decides a whole tree.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size)
        : p_(reinterpret_cast<const char*>(data)), n_(size)
    {
    }
    unsigned byte()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return static_cast<unsigned char>(*p_++);
    }
    // Up to max bytes, ended early by a NUL (which is dropped).
    std::string text(std::size_t max)
    {
        std::string s;
        while (n_ > 0 && s.size() < max) {
            const char c = *p_++;
            --n_;
            if (c == '\0')
                break;
            s += c;
        }
        return s;
    }
    std::string_view rest() const { return {p_, n_}; }

private:
    const char* p_;
    std::size_t n_;
};

} // namespace fuzz
