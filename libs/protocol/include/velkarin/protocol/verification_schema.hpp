#pragma once
// The verification call the panel sends (`verify`) and the result the node answers with.
//
// A verification runs the steps of a recipe the user saved at the panel, one after another, in a
// folder inside the agent's working folder. The call is checked here before anything runs:
// folders must stay relative and inside, and no step's command may hit the hard floor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"
#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

inline constexpr std::size_t VERIFY_MAX_STEPS = 12;
//! Longest time limit a step may ask for, in seconds.
inline constexpr int VERIFY_STEP_MAX_SEC = 900;
//! Time limit of a step that names none, in seconds.
inline constexpr int VERIFY_STEP_DEFAULT_SEC = 300;
//! Bytes of a step's output kept as its tail.
inline constexpr std::size_t VERIFY_TAIL_BYTES = 4096;
//! Longest tail a step result may carry on the wire, in characters.
inline constexpr std::size_t VERIFY_TAIL_MAX_CHARS = 8192;

inline constexpr std::array<std::string_view, 5> VERIFY_STEP_KINDS{"command", "test", "typecheck", "lint",
                                                                   "build"};

enum class VerifyStatus { Passed, Failed, Timeout, Skipped, Error };

inline constexpr std::array<std::string_view, 5> VERIFY_STATUSES{"passed", "failed", "timeout", "skipped",
                                                                 "error"};

namespace verify_text {
inline constexpr std::string_view kRelativePath = "yol göreli olmalı ve klasörün dışına çıkmamalı";
inline constexpr std::string_view kStepId = "adım kimliği küçük harf, rakam, - ve _ (en çok 32)";
inline constexpr std::string_view kHardFloor =
    "komut sert sınıra takılıyor (silme, yönetici yetkisi, indirip çalıştırma…)";
}  // namespace verify_text

//! A relative folder: at most 512 characters; with backslashes read as slashes it neither starts
//! with a slash or a drive letter and colon nor has a ".." segment.
const Schema& verifyRelPathSchema();
//! One step: `id`, `label` (trimmed, 1 to 80), `run` (trimmed, 1 to 1000, not a floor command),
//! optional `cwd` (relative folder), optional `timeoutSec` (1 to 900), `kind`.
const Schema& verifyStepSchema();
//! The call's members beside `t` and `id`: `agentId`, optional `path`, `steps` (1 to 12).
const Schema& verifyCallSchema();
//! The answer's `data`: `ok`, `durationMs`, `steps` (at most 12 step results).
const Schema& verifyNodeResultSchema();

struct VerifyStep {
    std::string id;
    std::string label;
    std::string run;  //!< trimmed
    std::optional<std::string> cwd;
    std::optional<int> timeoutSec;
    std::string kind;
};

struct VerifyCall {
    std::string agentId;
    std::optional<std::string> path;
    std::vector<VerifyStep> steps;
};

//! Validates the call's members (`t` and `id` are ignored); the error is the first problem's
//! message, as "geçersiz doğrulama: …" shows it.
[[nodiscard]] common::Result<VerifyCall> parseVerifyCall(json::value members);

struct VerifyStepResult {
    std::string id;
    std::string label;
    std::string kind;
    VerifyStatus status = VerifyStatus::Skipped;
    std::optional<int> exitCode;  //!< none when killed, skipped or failed to start
    std::int64_t durationMs = 0;
    std::string tail;
};

struct VerifyResult {
    bool ok = false;  //!< every step passed
    std::int64_t durationMs = 0;
    std::vector<VerifyStepResult> steps;
};

[[nodiscard]] std::string_view verifyStatusName(VerifyStatus status);

//! The result as the answer's `data`; the node never sets `regression`.
[[nodiscard]] json::value verifyResultToJson(const VerifyResult& result);

}  // namespace velkarin::protocol
