/*
 * Turns a benchmark's command line into BenchArgs, runs its measurement coroutine to completion on
 * a private event loop, and maps the outcome to an exit status. Flags come as name/value pairs,
 * and numeric ones are accepted only under names the caller preset in `numbers`.
 */
#include "bench_program.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>

namespace velkarin::bench {

common::Status parseBenchArgs(int argc, char** argv, BenchArgs& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Each flag needs a value after it, so a trailing lone "--trips" fails here.
        if (!name.starts_with("--") || i + 1 >= argc)
            return common::fail("bad argument: " + std::string(name));
        const std::string_view value = argv[++i];
        const std::string key(name.substr(2));
        if (key == "node") {
            args.node = value;
        } else if (key == "nodejs") {
            args.nodejs = value;
        } else if (auto known = args.numbers.find(key); known != args.numbers.end()) {
            long number = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            // Rejects trailing text such as "20x", overflow, zero and negatives.
            if (ec != std::errc() || end != value.data() + value.size() || number <= 0)
                return common::fail("--" + key + " needs a positive whole number, not " + std::string(value));
            known->second = number;
        } else {
            return common::fail("unknown argument: " + std::string(name));
        }
    }
    return common::Ok{};
}

int runMeasurement(const char* name, const std::function<asio::awaitable<bool>()>& measure) {
    asio::io_context io;
    // Stays 2 when the coroutine throws, because the handler sets 0 or 1 only on a normal finish.
    int status = 2;
    asio::co_spawn(io, measure(), [&](std::exception_ptr failure, bool pass) {
        if (!failure) {
            status = pass ? 0 : 1;
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::cerr << name << ": " << e.what() << '\n';
        }
    });
    io.run();
    return status;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    // For example, {9,1,5,3} sorts to {1,3,5,9}, mid is 2, and the result is (3+5)/2 = 4.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace velkarin::bench
