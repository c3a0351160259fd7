#pragma once

// What a user who may change a parent folder can do while the program works below it: swap the
// folder at `path` for a link to `elsewhere`, and back, as fast as the kernel lets it, from a
// thread of its own, until the object goes. Each swap is one renameat2(RENAME_EXCHANGE), so at
// every moment one of the two stands at `path`: a writer that walks the path twice (a check, then
// a use) meets the link at its second walk sooner or later.

#include <fcntl.h>
#include <stdio.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <thread>

namespace lumapad::testing {

class SwappedFolder {
  public:
    SwappedFolder(const QString& path, const QString& elsewhere)
        : path_(QFile::encodeName(path)), link_(QFile::encodeName(path + QStringLiteral(".swap"))) {
        ok_ = ::symlink(QFile::encodeName(elsewhere).constData(), link_.constData()) == 0;
        if (ok_) {
            swapper_ = std::thread([this] {
                while (!stop_) {
                    if (::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, link_.constData(),
                                    RENAME_EXCHANGE) == 0) {
                        ++swaps_;
                    }
                }
            });
        }
    }
    ~SwappedFolder() { stop(); }
    SwappedFolder(const SwappedFolder&) = delete;
    SwappedFolder& operator=(const SwappedFolder&) = delete;

    bool started() const { return ok_; }
    long swaps() const { return swaps_; }

    // Ends the swapping with the folder back at its path and the link gone.
    void stop() {
        if (swapper_.joinable()) {
            stop_ = true;
            swapper_.join();
            if (swaps_ % 2 != 0) {
                ::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, link_.constData(),
                            RENAME_EXCHANGE);
            }
            ::unlink(link_.constData());
        }
    }

  private:
    const QByteArray path_;
    const QByteArray link_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread swapper_;
};

}  // namespace lumapad::testing
