#include "line_editor.hpp"

namespace velkarin::node_core {

namespace {
// Bytes a UTF-8 sequence starting with `lead` spans (1 for ASCII and stray bytes).
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Removes the last whole character of `line`.
void popCharacter(std::string& line) {
    size_t end = line.size();
    while (end > 0 && (static_cast<unsigned char>(line[end - 1]) & 0xC0) == 0x80) --end;
    line.resize(end > 0 ? end - 1 : 0);
}
}  // namespace

LineEditor::Effect LineEditor::feed(std::string_view keys) {
    Effect out;
    for (size_t i = 0; i < keys.size();) {
        const auto c = static_cast<unsigned char>(keys[i]);
        if (c == '\r' || c == '\n') {
            out.echo += "\r\n";
            out.toShell += line_ + "\n";
            line_.clear();
        } else if (c == 0x7F || c == 0x08) {
            if (!line_.empty()) {
                popCharacter(line_);
                out.echo += "\b \b";
            }
        } else if (c == 0x03) {
            line_.clear();
            out.echo += "^C\r\n";
        } else if (c >= 0x20) {
            const size_t n = std::min(sequenceLength(c), keys.size() - i);
            line_.append(keys.substr(i, n));
            out.echo.append(keys.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

std::string CrlfWriter::convert(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n' && !lastWasCr_) out += '\r';
        out += c;
        lastWasCr_ = c == '\r';
    }
    return out;
}

}  // namespace velkarin::node_core
