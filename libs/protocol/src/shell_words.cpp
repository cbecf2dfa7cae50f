#include "shell_words.hpp"

#include <algorithm>

namespace velkarin::protocol {

namespace {

bool isWordBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool endsCommand(char c) {
    return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '`' || c == '\n';
}

bool isRedirect(char c) {
    return c == '<' || c == '>';
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

class Reader {
  public:
    explicit Reader(std::string_view line) : s_(line) {}

    std::vector<SimpleCommand> read() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (isWordBlank(c)) {
                ++i_;
            } else if (endsCommand(c) || startsSubstitution()) {
                endCommand();
                i_ += c == '$' ? 2 : 1;
            } else if (isRedirect(c)) {
                while (i_ < s_.size() && (isRedirect(s_[i_]) || s_[i_] == '&' || s_[i_] == '|')) ++i_;
                redirectTarget_ = true;
            } else if (c == '#' && wordStart()) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;  // a comment
            } else {
                readWord();
            }
        }
        endCommand();
        return std::move(commands_);
    }

  private:
    bool startsSubstitution() const { return s_[i_] == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '('; }
    bool wordStart() const { return i_ == 0 || isWordBlank(s_[i_ - 1]) || endsCommand(s_[i_ - 1]); }

    void endCommand() {
        if (!current_.empty()) commands_.push_back(std::move(current_));
        current_.clear();
        redirectTarget_ = false;
    }

    void readWord() {
        ShellWord word;
        word.begin = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (isWordBlank(c) || endsCommand(c) || isRedirect(c) || startsSubstitution()) break;
            if (c == '\\') {
                readEscape(word.text, false);
            } else if (c == '\'') {
                const size_t close = s_.find('\'', i_ + 1);
                const size_t stop = close == std::string_view::npos ? s_.size() : close;
                word.text.append(s_.substr(i_ + 1, stop - i_ - 1));
                i_ = stop + 1;
            } else if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                readAnsiQuoted(word.text);
            } else if (c == '"') {
                readDoubleQuoted(word.text);
            } else {
                word.text += c;
                ++i_;
            }
        }
        i_ = std::min(i_, s_.size());
        word.end = i_;
        // "2>file": the digits name a file descriptor of the redirection.
        const bool descriptor =
            i_ < s_.size() && isRedirect(s_[i_]) && isDigits(s_.substr(word.begin, i_ - word.begin));
        if (descriptor) return;
        if (redirectTarget_) {
            redirectTarget_ = false;
            return;
        }
        current_.push_back(std::move(word));
    }

    // A backslash at `i_`: outside quotes it keeps the next character (a line break after it joins
    // lines); inside double quotes only before $ ` " \ and a line break.
    void readEscape(std::string& out, bool inDoubleQuotes) {
        if (i_ + 1 >= s_.size()) {
            ++i_;
            return;
        }
        const char next = s_[i_ + 1];
        if (inDoubleQuotes && next != '$' && next != '`' && next != '"' && next != '\\' && next != '\n') {
            out += '\\';
            ++i_;
            return;
        }
        if (next != '\n') out += next;
        i_ += 2;
    }

    void readDoubleQuoted(std::string& out) {
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] == '\\') {
                readEscape(out, true);
            } else {
                out += s_[i_++];
            }
        }
        ++i_;
    }

    // $'…': backslash escapes are resolved for the characters they stand for literally; numeric
    // escapes are kept as written (the rules never need them to be read).
    void readAnsiQuoted(std::string& out) {
        i_ += 2;
        while (i_ < s_.size() && s_[i_] != '\'') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                const char next = s_[i_ + 1];
                if (next == '\\' || next == '\'' || next == '"' || next == '?') {
                    out += next;
                } else {
                    out += '\\';
                    out += next;
                }
                i_ += 2;
            } else {
                out += s_[i_++];
            }
        }
        ++i_;
    }

    std::string_view s_;
    size_t i_ = 0;
    bool redirectTarget_ = false;
    SimpleCommand current_;
    std::vector<SimpleCommand> commands_;
};

}  // namespace

std::vector<SimpleCommand> splitShellCommands(std::string_view line) {
    return Reader(line).read();
}

}  // namespace velkarin::protocol
