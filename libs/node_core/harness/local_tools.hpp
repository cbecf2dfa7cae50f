#pragma once
// The local tools the API agent harness offers the model (file work and shell commands confined to
// the agent's working folder), and one local tool call with the hooks checked before and after it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hooks/hook_evaluate.hpp"
#include "local_files.hpp"
#include "run_command.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node::harness {

//! The local tools offered at the device level `level` ("read", "approve", "auto"), in their fixed
//! order, each as {"type":"function","function":{"name","description","parameters"}}. An unknown
//! level offers none.
[[nodiscard]] boost::json::array localToolDefinitions(std::string_view level);

//! Whether `name` is one of the local tools offered at `level`.
[[nodiscard]] bool isLocalTool(std::string_view name, std::string_view level);

//! Tool arguments as the model sent them: empty text reads as "{}"; text that does not parse (with
//! the bounded JSON reader) or is not a JSON object gives an empty object.
[[nodiscard]] boost::json::object safeJson(std::string_view text);

//! Everything a local tool call needs from its turn.
struct ToolRun {
    std::filesystem::path workDir;                 //!< the agent's working folder (exists)
    std::optional<node_core::HookSettings> hooks;  //!< the turn's hook settings; defaults when absent
    common::AbortSignal* signal = nullptr;         //!< the turn-wide abort; may be null
    std::function<void(std::string)> stderrText;   //!< text for the turn's stderr (may be empty)
    //! Where blocking file work runs (reads, listings, the grep walk, writes). Without a pool it
    //! runs on the calling thread.
    std::shared_ptr<common::WorkerPool> workers;
    std::chrono::milliseconds commandLimit = COMMAND_LIMIT;  //!< run_command's time limit
    //! run_command's environment before the variables that load foreign code are removed; this
    //! process's own when absent.
    std::optional<common::EnvMap> env;
    node_core::NodeFileRuleLoader* hookLoader = nullptr;  //!< the shared rule file loader when null
};

//! One call of a local tool: the pre-phase hook check (a block gives "ENGELLENDİ (Hookify): ..."
//! and a "[hookify:uyarı] ..." line on stderr when there were warnings), the tool, the post-phase
//! check (warnings of both phases go to stderr and after the output under "[hookify-uyarı]"). A
//! failing tool gives "HATA: <message>"; a name that is no local tool "bilinmeyen araç: <name>".
//! The output is not cut here (run_command caps its own); the conversation's cut is the caller's.
asio::awaitable<std::string> runLocalToolCall(std::string name, boost::json::object args, const ToolRun& run);

}  // namespace velkarin::node::harness
