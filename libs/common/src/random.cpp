#include "velkarin/common/random.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace velkarin::common {

namespace {
std::vector<unsigned char> randomBytes(size_t n) {
    std::vector<unsigned char> buf(n);
    if (n && RAND_bytes(buf.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("random generator failed");
    return buf;
}
std::string toHex(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
}  // namespace

std::string randomHex(size_t bytes) {
    return toHex(randomBytes(bytes));
}

std::string randomUuid() {
    auto b = randomBytes(16);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    const std::string h = toHex(b);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
           h.substr(20);
}

}  // namespace velkarin::common
