// Build tool: compresses one file with brotli at the highest quality.
//   velkarin-brotli-pack <input> <output>
#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <input> <output>\n", argv[0]);
        // Exit code 2 means wrong usage, and 1 means a read, compress or write failure.
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // BrotliEncoderMaxCompressedSize gives the worst-case output size for the input. The extra 16
    // bytes are additional room on top of it.
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    // size goes in as the buffer's capacity and comes back as the compressed length, and only that
    // many bytes are written.
    size_t size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size, packed.data())) {
        std::fprintf(stderr, "cannot compress %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(size));
    // A failed open or write leaves the stream in a bad state, so either one returns 1.
    return out ? 0 : 1;
}
