// Started by the restart test: writes how it was started to the file named by
// LUMAPAD_PROBE_OUTPUT (its standard streams go nowhere), then exits.

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* output = std::getenv("LUMAPAD_PROBE_OUTPUT");
    if (output == nullptr) {
        return 2;
    }
    std::string text;
    text += "pid=" + std::to_string(getpid()) + "\n";
    text += "ppid=" + std::to_string(getppid()) + "\n";
    text += "sid=" + std::to_string(getsid(0)) + "\n";
    text += "pgid=" + std::to_string(getpgid(0)) + "\n";
    text += "argc=" + std::to_string(argc) + "\n";
    for (int i = 1; i < argc; ++i) {
        text += std::string("arg=") + argv[i] + "\n";
    }
    const char* mark = std::getenv("LUMAPAD_PROBE_MARK");
    text += std::string("mark=") + (mark != nullptr ? mark : "(none)") + "\n";
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || std::stoi(name) == dirfd(folder)) {
                continue;
            }
            char target[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + name;
            const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
            text += "fd=" + name + " " + (length > 0 ? std::string(target, length) : "?") + "\n";
        }
        closedir(folder);
    }
    // Written whole under another name first, so the test never reads half a file.
    const std::string partial = std::string(output) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        return 3;
    }
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return std::rename(partial.c_str(), output) == 0 ? 0 : 4;
}
