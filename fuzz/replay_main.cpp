// A driver for the fuzz targets where libFuzzer isn't there (g++ builds): each target runs on
// the files named on the command line and on a fixed series of pseudo-random inputs, so the
// targets keep building and a crash on those inputs fails the test that runs them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::uint32_t state = 2463534242u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::uint8_t> input;
  for (int round = 0; round < 300; ++round) {
    input.resize(next() % (round < 100 ? 64 : 4096));
    for (auto& byte : input) byte = static_cast<std::uint8_t>(next());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
