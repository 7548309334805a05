// A driver for the fuzz targets where libFuzzer isn't there (g++ builds): each target runs on
// the inputs named on the command line (files, and folders whose every file is one, such as
// the seeds fuzz/run.sh gives the fuzzer) and on a fixed series of pseudo-random inputs, so
// the targets keep building and a crash on those inputs fails the test that runs them. Each
// named input is shown on standard error before it runs, so that a crash tells which one.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The files an argument names: itself, or a folder's regular files in name order. A folder
// without any, or one that can't be listed, names none.
std::vector<std::filesystem::path> inputsNamedBy(const std::filesystem::path& argument) {
  std::error_code error;
  if (!std::filesystem::is_directory(argument, error)) return {argument};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto inputs = inputsNamedBy(argv[i]);
    if (inputs.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 2;
    }
    for (const auto& path : inputs) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
      }
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      std::fprintf(stderr, "%s\n", path.c_str());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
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
