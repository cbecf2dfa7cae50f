// Reading agy's sub-agent records after a turn. The layout is agy's: the brain folder holds one
// folder per conversation; a conversation's ".system_generated/subagents" folder holds one JSON
// record per sub-agent it opened, and a sub-agent's own conversation folder holds its transcript.
// The brain folder is usually a link into the user's real agy home, shared by every agent on
// the computer, so records are told apart by their modification time.
#include <sys/stat.h>

#include <algorithm>

#include "uzman_files.hpp"
#include "uzman_texts.hpp"
#include "uzman_traces.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;
using common::fail;

namespace {

constexpr std::string_view kRecordSuffix = ".json";

fs::path generatedFolder(const fs::path& brain, std::string_view conversation) {
    return brain / conversation / ".system_generated";
}

// Conversation ids become folder names inside the brain folder; anything that could name another
// place is refused.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Names of the folder's entries, sorted so that records with equal start times keep a stable order.
common::Result<std::vector<std::string>> sortedNames(const fs::path& dir) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return fail(dir.string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

// A regular file (links followed) modified at or after `since`.
bool isRecentRegularFile(const fs::path& path, std::chrono::system_clock::time_point since) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto modified =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return modified >= since;
}

common::Result<SpecialistTrace> readRecord(const fs::path& brain, const fs::path& recordPath) {
    auto text = detail::readSmallRegularFile(recordPath, MAX_SUBAGENT_RECORD_BYTES);
    if (!text) return text.error();
    auto parsed = common::parseJson(*text);
    if (!parsed) return fail(recordPath.string() + ": " + parsed.message());
    if (!parsed->is_object()) return fail(recordPath.string() + ": " + std::string(texts::kRecordNotObject));
    const json::object& record = parsed->get_object();

    SpecialistTrace trace;
    const std::string fileName = recordPath.filename().string();
    const auto id = common::stringMember(record, "conversationId");
    trace.conversationId =
        id && !id->empty() ? std::string(*id) : fileName.substr(0, fileName.size() - kRecordSuffix.size());
    if (!isPlainName(trace.conversationId)) {
        return fail(std::string(texts::kUnsafeConversationId) + trace.conversationId);
    }
    trace.card = std::string(texts::kUnknownCard);
    if (const json::value* descriptor = record.if_contains("subagentDescriptor");
        descriptor && descriptor->is_object()) {
        if (auto type = common::stringMember(descriptor->get_object(), "typeName"); type && !type->empty()) {
            trace.card = std::string(*type);
        }
        if (auto role = common::stringMember(descriptor->get_object(), "role"))
            trace.role = std::string(*role);
    }

    TranscriptTraceBuilder builder;
    const fs::path transcript =
        generatedFolder(brain, trace.conversationId) / "logs" / "transcript_full.jsonl";
    if (auto st = detail::forEachLine(transcript, [&](std::string_view line) { builder.addLine(line); });
        !st) {
        return st.error();
    }
    trace.transcript = builder.trace();
    return trace;
}

}  // namespace

common::Result<std::vector<SpecialistTrace>> collectSpecialists(const fs::path& gemini,
                                                                std::chrono::system_clock::time_point since) {
    const fs::path brain = gemini / "antigravity-cli" / "brain";
    std::vector<SpecialistTrace> traces;
    std::error_code ec;
    if (!fs::exists(brain, ec) && !ec) return traces;
    auto conversations = sortedNames(brain);
    if (!conversations) return conversations.error();

    for (const auto& conversation : *conversations) {
        const fs::path subagents = generatedFolder(brain, conversation) / "subagents";
        auto records = sortedNames(subagents);
        if (!records) continue;  // a conversation without sub-agents, or one we cannot read
        for (const auto& name : *records) {
            const fs::path recordPath = subagents / name;
            if (!name.ends_with(kRecordSuffix) || !isRecentRegularFile(recordPath, since)) continue;
            if (auto trace = readRecord(brain, recordPath)) traces.push_back(std::move(trace).value());
        }
    }

    // Text order of ISO times is time order; records without a start sort first.
    std::stable_sort(traces.begin(), traces.end(), [](const SpecialistTrace& a, const SpecialistTrace& b) {
        return a.transcript.startedAt.value_or("") < b.transcript.startedAt.value_or("");
    });
    if (traces.size() > MAX_SPECIALIST_ITEMS) traces.resize(MAX_SPECIALIST_ITEMS);
    return traces;
}

}  // namespace velkarin::node_core
