// Output capture of run_command: bounded, UTF-8 clean, with the cut note.
#include "device_actions_parts.hpp"
#include "device_actions_texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core::device_actions {

namespace {
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Bytes of the character that `lead` starts, or 0 when it starts none.
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}
}  // namespace

size_t incompleteTail(std::string_view bytes) {
    // A character is at most four bytes, so its lead is among the last three when it is cut.
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (isContinuation(byte)) continue;
        return sequenceLength(byte) > back ? back : 0;
    }
    return 0;
}

void OutputCapture::append(std::string_view chunk) {
    if (closed_ || budget_.used >= budget_.cap) {
        closed_ = true;
        return;
    }
    keep(decoder_.feed(chunk));
}

void OutputCapture::keep(std::string_view decoded) {
    const size_t cap = budget_.cap;
    taken_ += decoded.size();
    budget_.used += decoded.size();
    if (kept_.size() <= cap) kept_.append(decoded.substr(0, cap + 1 - kept_.size()));
}

std::string OutputCapture::finish() {
    // A character cut off by the end of the stream belongs to the last chunk taken.
    if (!closed_) keep(decoder_.finish());
    const size_t cap = budget_.cap;
    if (taken_ <= cap) return kept_;
    // kept_ is valid UTF-8 and one byte longer than the cap, so a character that crosses the
    // cap shows as continuation bytes at the cut.
    size_t cut = cap;
    while (cut > 0 && isContinuation(static_cast<unsigned char>(kept_[cut]))) --cut;
    return kept_.substr(0, cut) + action_texts::outputCutNote(taken_ - cut);
}

}  // namespace velkarin::node_core::device_actions
