#pragma once
// Compiler and linter diagnostics found in a failed step's output, and their short summary.
// Four line formats are recognised: a parenthesised location ("file(3,7): error TS2322: …"), a
// stylish lint report (a file line, then "  3:7  error  text  rule" lines up to a blank line), a
// colon location ("file:3:7: error: …") and a header with an arrow line below it
// ("error[E0308]: …" then "--> file:3:7"). Duplicates (same file, line, column and message) are
// dropped, the first kept, in the order of the formats.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin::node_core {

inline constexpr size_t kDiagnosticsShown = 5;

struct Diagnostic {
    std::string file;
    int line = 0;
    std::optional<int> column;
    bool error = true;  //!< else a warning
    std::string message;

    bool operator==(const Diagnostic&) const = default;
};

std::vector<Diagnostic> parseDiagnostics(std::string_view output);

//! "Kod tanıları: <e> hata, <w> uyarı", then the first five as "- [ERROR] file:line:col — msg",
//! then "... ve <n> diğer tanı." for the rest; empty when there is none.
std::string formatDiagnosticsSummary(const std::vector<Diagnostic>& diagnostics);

}  // namespace velkarin::node_core
