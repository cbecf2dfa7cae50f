#include "computer_use/bridge_wire.hpp"

#include <charconv>

#include "computer_use/texts.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::desktop {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The next word of `line` at or after `pos` (words are separated by runs of white space).
std::string_view next_word(std::string_view line, size_t& pos) {
    while (pos < line.size() && is_space(line[pos])) ++pos;
    const size_t start = pos;
    while (pos < line.size() && !is_space(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

// Every byte pair is looked at, whatever the first difference.
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |=
            static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

// The general answers put "ok" first, unlike the generated failure bodies.
BridgeAnswer general_failure(unsigned status, std::string_view reason, std::string_view message) {
    std::string body = "{\"ok\":false,\"error\":";
    common::appendJsonString(body, message);
    body += "}";
    return {status, std::string(reason), std::move(body)};
}

}  // namespace

size_t find_header_end(std::string_view buffer) {
    if (buffer.size() < 4) return std::string_view::npos;
    return buffer.find("\r\n\r\n");
}

RequestHead parse_request_head(std::string_view block) {
    const std::string text = common::toValidUtf8(block);
    const std::string_view all(text);
    RequestHead head;
    size_t line_start = 0;
    bool first = true;
    while (line_start <= all.size()) {
        size_t line_end = all.find("\r\n", line_start);
        if (line_end == std::string_view::npos) line_end = all.size();
        const std::string_view line = all.substr(line_start, line_end - line_start);
        if (first) {
            size_t pos = 0;
            head.method = std::string(next_word(line, pos));
            const std::string_view path = next_word(line, pos);
            head.path = path.empty() ? "/" : std::string(path);
            first = false;
        } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            head.headers[lower_ascii(trim(line.substr(0, colon)))] =
                std::string(trim(line.substr(colon + 1)));
        }
        line_start = line_end + 2;
    }
    return head;
}

bool authorize_header(const HeaderMap& headers, std::string_view token) {
    const auto it = headers.find("authorization");
    if (it == headers.end()) return false;
    const std::string_view value = it->second;
    if (value.size() < 7) return false;
    const std::string_view prefix = value.substr(0, 7);
    if (prefix != "Bearer " && prefix != "bearer ") return false;
    return same_bytes(trim(value.substr(7)), token);
}

uint64_t declared_body_length(const HeaderMap& headers) {
    const auto it = headers.find("content-length");
    if (it == headers.end()) return 0;
    std::string_view digits = it->second;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

BridgeRequestReader::BridgeRequestReader(std::string token) : token_(std::move(token)) {
    buffer_.reserve(kBridgeInitialBuffer);
}

ReadStep BridgeRequestReader::feed(std::string_view bytes) {
    if (step_ == ReadStep::NeedBody) {
        body_.append(bytes.substr(0, std::min<uint64_t>(bytes.size(), declared_ - body_.size())));
        if (body_.size() >= declared_) step_ = ReadStep::Complete;
        return step_;
    }
    if (step_ != ReadStep::NeedHeader) return step_;

    buffer_.append(bytes);
    const size_t end = find_header_end(buffer_);
    if (end == std::string::npos) {
        if (buffer_.size() > kBridgeHeaderLimit) step_ = ReadStep::HeaderTooLarge;
        return step_;
    }
    head_ = parse_request_head(std::string_view(buffer_).substr(0, end));
    if (!authorize_header(head_.headers, token_)) return step_ = ReadStep::Unauthorized;
    declared_ = declared_body_length(head_.headers);
    if (declared_ > kBridgeBodyLimit) return step_ = ReadStep::BodyTooLarge;
    const std::string_view rest = std::string_view(buffer_).substr(end + 4);
    body_.assign(rest.substr(0, std::min<uint64_t>(rest.size(), declared_)));
    // The header bytes are no longer needed; the buffer's memory goes with them.
    std::string().swap(buffer_);
    step_ = body_.size() >= declared_ ? ReadStep::Complete : ReadStep::NeedBody;
    return step_;
}

void BridgeRequestReader::end_body() {
    if (step_ == ReadStep::NeedBody) step_ = ReadStep::Complete;
}

std::string http_json_head(unsigned status, std::string_view reason, size_t body_size) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head.append(reason);
    head += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body_size) +
            "\r\nConnection: close\r\n\r\n";
    return head;
}

std::string failure_body(std::string_view message) {
    std::string body = "{\"error\":";
    common::appendJsonString(body, message);
    body += ",\"ok\":false}";
    return body;
}

BridgeAnswer unauthorized_answer() {
    return general_failure(401, "Unauthorized", cu_texts::kUnauthorized);
}

BridgeAnswer body_too_large_answer() {
    return general_failure(413, "Payload Too Large", cu_texts::kBodyTooLarge);
}

BridgeAnswer header_too_large_answer() {
    return general_failure(431, "Headers Too Large", cu_texts::kHeaderTooLarge);
}

}  // namespace velkarin::desktop
