#pragma once
// What the specialists of an agy work turn did. agy keeps a record of every sub-agent it opened
// under "<gemini>/antigravity-cli/brain" in its overlay home; after the turn the node reads the
// records written since the turn began and reports one trace per specialist (steps, tool calls,
// estimated tokens) in a single `specialists` run event. Nothing here ever fails a turn: a record
// that cannot be read is skipped, and the turn sends no event when the whole collection fails.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! Most traces in one `specialists` event.
inline constexpr size_t MAX_SPECIALIST_ITEMS = 200;
//! Longest tool detail, in characters.
inline constexpr size_t TOOL_DETAIL_MAX_CHARS = 120;
//! Largest sub-agent record read, in bytes (records are a few hundred bytes).
inline constexpr size_t MAX_SUBAGENT_RECORD_BYTES = 1024 * 1024;

struct ToolUse {
    std::string name;
    std::optional<std::string> detail;  //!< what the call was about, at most TOOL_DETAIL_MAX_CHARS
    std::optional<std::string> at;      //!< `created_at` of the step that made the call
};

//! The part of a trace read from a sub-agent's transcript.
struct TranscriptTrace {
    std::optional<std::string> startedAt;  //!< `created_at` of the first step
    std::optional<std::string> endedAt;    //!< `created_at` of the last step
    bool hasSteps = false;                 //!< the transcript held at least one step
    uint64_t steps = 0;                    //!< model planning steps
    std::vector<ToolUse> tools;
    //! Estimated tokens: each model step is charged the characters of everything before it in
    //! the conversation plus its own, at four characters a token, rounded up.
    uint64_t tokens = 0;
};

//! Builds a transcript's trace one line at a time, so a long transcript is never held whole.
//! Every non-blank line should be one JSON step object; other lines (garbage, a half-written
//! last line) are skipped.
class TranscriptTraceBuilder {
  public:
    void addLine(std::string_view line);
    const TranscriptTrace& trace() const { return trace_; }

  private:
    TranscriptTrace trace_;
    uint64_t context_ = 0;  //!< characters of all steps so far
};

//! The trace of a whole transcript given as lines (`traceFromTranscript`).
[[nodiscard]] TranscriptTrace traceFromTranscript(std::span<const std::string> lines);

struct SpecialistTrace {
    std::string card;            //!< the sub-agent's type name (its card id), or "bilinmiyor"
    std::string role;            //!< the sub-agent's role text, or empty
    std::string conversationId;  //!< the sub-agent's own conversation
    TranscriptTrace transcript;
};

//! One item of the `specialists` event.
[[nodiscard]] common::json::object toJson(const SpecialistTrace& trace);

//! The traces of the sub-agents whose records in "<gemini>/antigravity-cli/brain" were modified at
//! or after `since`, sorted by start time (missing first) and cut to MAX_SPECIALIST_ITEMS. No brain
//! folder means no traces; an error only when the brain folder exists but cannot be listed.
[[nodiscard]] common::Result<std::vector<SpecialistTrace>> collectSpecialists(
    const std::filesystem::path& gemini, std::chrono::system_clock::time_point since);

//! The run event {type:"specialists", items} with at most MAX_SPECIALIST_ITEMS traces, or nothing
//! when no specialist ran.
[[nodiscard]] std::optional<common::json::object> specialistsEvent(std::span<const SpecialistTrace> traces);

}  // namespace velkarin::node_core
