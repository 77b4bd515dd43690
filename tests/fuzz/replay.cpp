// Runs a fuzz target's entry point over saved inputs, so that the normal (gcc, sanitizer)
// test run replays the regression corpus and the seeds without libFuzzer.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

char g_current[4096];

void onAlarm(int) {
    // Only async-signal-safe calls here: the input took too long, which is a hang.
    const char head[] = "replay: input takes too long (a hang): ";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
    ignored = write(STDERR_FILENO, g_current, strnlen(g_current, sizeof g_current));
    ignored = write(STDERR_FILENO, "\n", 1);
    _exit(3);
}

// Files given by name, and the regular files of given folders (names starting with a dot and
// README files are notes, not inputs), in a stable order.
std::vector<fs::path> inputs(int argc, char** argv) {
    std::vector<fs::path> found;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            std::vector<fs::path> here;
            for (const auto& entry : fs::directory_iterator(arg)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() && name[0] != '.' && name.rfind("README", 0) != 0)
                    here.push_back(entry.path());
            }
            std::sort(here.begin(), here.end());
            found.insert(found.end(), here.begin(), here.end());
        } else if (fs::is_regular_file(arg)) {
            found.push_back(arg);
        } else {
            std::fprintf(stderr, "replay: no such input: %s\n", argv[i]);
            std::exit(2);
        }
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<fs::path> files = inputs(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    const char* limit = std::getenv("ZELOR_REPLAY_SECONDS");
    const unsigned seconds = limit ? unsigned(std::strtoul(limit, nullptr, 10)) : 60;
    std::signal(SIGALRM, onAlarm);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        std::snprintf(g_current, sizeof g_current, "%s", file.c_str());
        alarm(seconds);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        alarm(0);
    }
    std::printf("replay: %zu inputs, no fault\n", files.size());
    return 0;
}
