// Stand-in for libFuzzer's driver when the compiler has none: runs the target on every
// file named on the command line, then on a number of pseudo-random inputs
// (FUZZ_RUNS, default 20000) built from a fixed seed so that a failure repeats.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::vector<char> d((std::istreambuf_iterator<char>(f)), {});
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
    }
    const char* runsEnv = std::getenv("FUZZ_RUNS");
    const long runs = runsEnv ? std::atol(runsEnv) : 20000;
    std::mt19937 rng(12345);
    // Inputs lean on the bytes the parsers care about, so the odd paths get reached.
    static const char kAlphabet[] = "\r\n\x03\x02=[];\"0x:OUTPORTMDEVerxF-9 .";
    std::vector<std::uint8_t> buf;
    for (long r = 0; r < runs; ++r) {
        const std::size_t len = rng() % (r % 100 == 0 ? 6000 : 200);
        buf.resize(len);
        for (auto& b : buf)
            b = rng() % 3 ? std::uint8_t(kAlphabet[rng() % (sizeof kAlphabet - 1)])
                          : std::uint8_t(rng());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("%ld inputs\n", runs);
    return 0;
}
