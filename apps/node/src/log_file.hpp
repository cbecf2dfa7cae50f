#pragma once
// The `run --log-file` target: an output stream that appends to a file and rotates it. When a
// flush leaves the file at or above `maxBytes`, the file is renamed to "<file>.1" (replacing an
// older one) and a new file is started, so at most about twice `maxBytes` is kept on disk. Lines
// are never split: writers flush whole records (the log writes one line per flush).
//
// The file is created with mode 0600 (logs may name folders and commands of the user) and never
// through a symbolic link.
#include <filesystem>
#include <memory>
#include <streambuf>
#include <string>

#include "velkarin/common/result.hpp"

namespace velkarin::node {

inline constexpr size_t kLogFileMaxBytes = 10u << 20;

class RotatingLogBuf : public std::streambuf {
  public:
    static common::Result<std::unique_ptr<RotatingLogBuf>> open(std::filesystem::path file,
                                                                size_t maxBytes = kLogFileMaxBytes);
    ~RotatingLogBuf() override;

  protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize n) override;
    int sync() override;

  private:
    RotatingLogBuf(std::filesystem::path file, size_t maxBytes, int fd, size_t size);
    common::Status reopen();

    std::filesystem::path file_;
    size_t maxBytes_;
    int fd_;
    size_t size_;
    std::string pending_;
};

}  // namespace velkarin::node
