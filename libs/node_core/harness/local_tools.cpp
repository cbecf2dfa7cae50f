// The local tool table, argument parsing, and one local tool call between its hook checks.
#include "local_tools.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "harness_texts.hpp"

namespace velkarin::node::harness {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// One parameter of a local tool, as parameterSchema turns it into a string property of the schema.
struct ToolParam {
    std::string_view name;
    bool required;
    std::string_view description;  //!< empty: none
};

// A row of the local tool table: the tool's name, its text for the model, its parameters, and the
// lowest level rank at which the tool is offered.
struct LocalTool {
    std::string_view name;
    std::string_view description;
    std::vector<ToolParam> params;
    int minRank;  //!< read 0, approve 1, auto 2
};

// The table is built once, on first use, and its row order is the order in which the definitions
// are listed.
const std::array<LocalTool, 6>& localTools() {
    static const std::array<LocalTool, 6> tools{{
        {"read_file", "Çalışma klasöründeki bir dosyayı okur (en çok 256 KB).", {{"path", true, ""}}, 0},
        {"list_dir",
         "Çalışma klasöründeki bir klasörün içeriğini listeler.",
         {{"path", false, "boş: çalışma klasörü"}},
         0},
        {"grep",
         "Çalışma klasöründe metin arar (düz metin, büyük/küçük harf duyarsız); dosya:satır: içerik döner.",
         {{"pattern", true, ""}, {"path", false, ""}},
         0},
        {"write_file",
         "Çalışma klasörüne dosya yazar (varsa üzerine).",
         {{"path", true, ""}, {"content", true, ""}},
         1},
        {"edit_file",
         "Dosyada bir metni tam eşleşmeyle değiştirir (old_string dosyada tek olmalı).",
         {{"path", true, ""}, {"old_string", true, ""}, {"new_string", true, ""}},
         1},
        {"run_command",
         "Çalışma klasöründe kabuk komutu çalıştırır (en çok 120 sn, çıktı 64 KB).",
         {{"command", true, ""}},
         2},
    }};
    return tools;
}

// LEVEL_RANK; nothing for an unknown level.
std::optional<int> levelRank(std::string_view level) {
    if (level == "read") return 0;
    if (level == "approve") return 1;
    if (level == "auto") return 2;
    return std::nullopt;
}

// Every parameter is typed as a string, and the required list is left out when no parameter is
// required, as for list_dir. For grep the schema has the properties pattern and path, with
// required ["pattern"].
json::object parameterSchema(const LocalTool& tool) {
    json::object properties;
    json::array required;
    for (const auto& param : tool.params) {
        json::object property{{"type", "string"}};
        if (!param.description.empty()) property["description"] = param.description;
        properties[param.name] = std::move(property);
        if (param.required) required.emplace_back(param.name);
    }
    json::object schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

// A separator goes in only after non-empty output, so an empty leading part adds none: {"", "b"}
// joined with " | " gives "b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Does nothing when the run has no stderr sink.
void toStderr(const ToolRun& run, std::string text) {
    if (run.stderrText) run.stderrText(std::move(text));
}

// Runs `job` on the worker pool when there is one, else here.
template <typename F>
asio::awaitable<common::Result<std::string>> blocking(const ToolRun& run, F job) {
    // Without a worker pool, the job runs inline and blocks the coroutine's thread until it
    // returns.
    if (!run.workers) co_return job();
    co_return co_await run.workers->run(std::move(job));
}

asio::awaitable<common::Result<std::string>> runTool(const std::string& name, json::object args,
                                                     const ToolRun& run) {
    if (name == "run_command") {
        // A missing command is run as an empty command text.
        const std::string command(common::stringMember(args, "command").value_or(""));
        // The run's own environment is used when one is given; otherwise the process's current
        // environment is taken.
        common::EnvMap env = run.env ? *run.env : common::currentEnvironment();
        co_return co_await runShellCommand(command, run.workDir, std::move(env), run.commandLimit,
                                           run.signal);
    }
    std::error_code ec;
    // The file tools compare paths with the results of weakly_canonical, so the working folder is
    // made canonical here; if that fails, its lexically normal form is used instead.
    fs::path workDir = fs::weakly_canonical(run.workDir, ec);
    if (ec) workDir = run.workDir.lexically_normal();
    if (name == "grep") {
        // A cancelled turn ends the walk early.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        const size_t listener =
            run.signal ? run.signal->onAbort([stop] { stop->store(true, std::memory_order_relaxed); }) : 0;
        auto job = [workDir, args = std::move(args), stop] { return grepTool(workDir, args, *stop); };
        auto result = co_await blocking(run, std::move(job));
        // The listener is removed once the walk is over, so a later abort no longer touches this
        // call's flag.
        if (run.signal) run.signal->remove(listener);
        co_return result;
    }
    using ToolFn = common::Result<std::string> (*)(const fs::path&, const json::object&);
    // Only names that passed the table check in runLocalToolCall reach this point, and each of the
    // four left matches one branch below, so tool is set before the job runs.
    ToolFn tool = nullptr;
    if (name == "read_file") tool = readFileTool;
    if (name == "list_dir") tool = listDirTool;
    if (name == "write_file") tool = writeFileTool;
    if (name == "edit_file") tool = editFileTool;
    // args is moved and workDir is copied into the job, which may run on a worker thread while
    // this coroutine is suspended.
    auto job = [tool, workDir, args = std::move(args)] { return tool(workDir, args); };
    co_return co_await blocking(run, std::move(job));
}

}  // namespace

// An unknown level yields no tools; otherwise each tool whose minRank does not exceed the level's
// rank is listed, so "approve" (rank 1) gives every tool except run_command.
json::array localToolDefinitions(std::string_view level) {
    json::array out;
    const auto rank = levelRank(level);
    if (!rank) return out;
    for (const auto& tool : localTools()) {
        if (tool.minRank > *rank) continue;
        out.push_back(json::object{{"type", "function"},
                                   {"function", json::object{{"name", tool.name},
                                                             {"description", tool.description},
                                                             {"parameters", parameterSchema(tool)}}}});
    }
    return out;
}

// A name counts as local only if it is in the table and its rank allows it at this level, so
// run_command at "approve" gives false.
bool isLocalTool(std::string_view name, std::string_view level) {
    const auto rank = levelRank(level);
    if (!rank) return false;
    for (const auto& tool : localTools()) {
        if (tool.name == name) return tool.minRank <= *rank;
    }
    return false;
}

// Empty text, unparsable JSON and JSON that is not an object all become an empty object; the tool
// then runs without arguments and reports what it lacks, such as a missing path.
json::object safeJson(std::string_view text) {
    if (text.empty()) return {};
    auto parsed = common::parseJson(text);
    if (!parsed || !parsed->is_object()) return {};
    return std::move(parsed->as_object());
}

asio::awaitable<std::string> runLocalToolCall(std::string name, json::object args, const ToolRun& run) {
    bool known = false;
    // The table is checked by name only, not by level, and an unknown name comes back as plain
    // output without the failure prefix.
    for (const auto& tool : localTools()) known = known || tool.name == name;
    if (!known) co_return tool_texts::unknownTool(name);

    node_core::CliHookCall call{.phase = node_core::HookPhase::Pre,
                                .toolName = name,
                                .rawInput = args,
                                .hooks = run.hooks,
                                .cwd = run.workDir,
                                .loader = run.hookLoader};
    // The pre-phase hooks decide first, and a block skips the tool entirely.
    const node_core::CliHookVerdict pre = node_core::evaluateCliHook(call);
    if (!pre.allow) {
        // The warnings of a blocked call go only to stderr; the model gets the block reasons,
        // joined with " | ".
        if (!pre.warnings.empty()) {
            toStderr(run,
                     std::string(tool_texts::kHookWarningLinePrefix) + joined(pre.warnings, " | ") + "\n");
        }
        co_return std::string(tool_texts::kHookBlockedPrefix) + joined(pre.reasons, " | ");
    }

    auto result = co_await runTool(name, args, run);
    // A failed tool gets the failure prefix, and the post-phase hooks do not run for it.
    if (!result) co_return std::string(tool_texts::kToolFailedPrefix) + result.message();
    std::string output = std::move(result).value();

    // The same call is reused with only its phase changed; of the post-phase verdict, only the
    // warnings are used.
    call.phase = node_core::HookPhase::Post;
    const node_core::CliHookVerdict post = node_core::evaluateCliHook(call);
    // A rule that warns in both phases is reported once.
    std::vector<std::string> warnings = pre.warnings;
    // For example, pre-phase warnings [w1] and post-phase warnings [w1, w2] give [w1, w2].
    for (const auto& warning : post.warnings) {
        if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end())
            warnings.push_back(warning);
    }
    if (!warnings.empty()) {
        // The merged warnings go both to stderr and, as a list after a heading, to the end of the
        // output the model sees: a blank line, the heading, then "- w1" and "- w2" on their own
        // lines.
        toStderr(run, std::string(tool_texts::kHookWarningLinePrefix) + joined(warnings, " | ") + "\n");
        output += "\n\n" + std::string(tool_texts::kHookWarningAppendix) + "\n";
        for (size_t i = 0; i < warnings.size(); ++i) output += (i ? "\n- " : "- ") + warnings[i];
    }
    co_return output;
}

}  // namespace velkarin::node::harness
