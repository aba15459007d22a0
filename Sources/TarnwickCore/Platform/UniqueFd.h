// UniqueFd: one owned file descriptor.
//
// Closes the descriptor it holds when it goes, when it is given another, or on
// `close()`. Move-only. One thread at a time may use an instance.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarnwick::platform {

class UniqueFd {
  public:
    // Takes over `fd`; -1 (or any negative number) holds nothing.
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    // The descriptor, or -1.
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Closes the descriptor held (its error ignored) and takes over `fd`.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Gives the descriptor up without closing it; holds nothing afterwards.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes now. Answers 0, or the errno of close (0 when nothing was held).
    int close() noexcept {
        if (fd_ < 0) return 0;
        const int result = ::close(std::exchange(fd_, -1));
        // A close interrupted by a signal has still released the descriptor on
        // Linux; retrying could close a descriptor another thread just got.
        return result == 0 || errno == EINTR ? 0 : errno;
    }

  private:
    int fd_;
};

}  // namespace tarnwick::platform
