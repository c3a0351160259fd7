// Writes CLOCK_MONOTONIC in nanoseconds to standard output as its very last act, then ends.
// The runner's caller subtracts it from the time its call returned.
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n",
                      static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line, size_t(length));
    _exit(0);
}
