/*
 * Carries out the mirror calls on a vault folder, keeping blocking file work on the worker pool.
 * Apart from listing vaults, each call checks its root first. A listing walks the folder one step
 * at a time, hashes each step's files in parallel chunks and builds a collated, sorted answer.
 * Every other operation runs as one pool job that handles its files in order and stops at the
 * first refused path or failed write. Files whose read fails are left out of a listing, and in a
 * read they come back with null content.
 */
#include "execute_mirror.hpp"

#include <algorithm>

#include "mirror_collation.hpp"
#include "mirror_files.hpp"
#include "mirror_hash.hpp"
#include "mirror_paths.hpp"
#include "mirror_texts.hpp"
#include "mirror_vaults.hpp"
#include "mirror_walk.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/large_memory.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/mirror_calls.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
using common::Result;

namespace {

//! Files hashed by one pool task of a listing: enough to outweigh the hand-over.
constexpr size_t kHashChunk = 32;
//! Folders one step of the walk holds open for hashing.
constexpr size_t kWalkFolders = 256;

// note chooses the list an entry joins: notes go to files, all others to attachments.
struct ListEntry {
    std::string path;
    std::string sha;
    size_t size = 0;
    bool note = false;
};

// Sorts by each path's collation key, with the index breaking ties, then moves path and sha out of
// entries, so entries is spent after the call; note does not reach the output.
json::array sortedEntries(std::vector<ListEntry>& entries) {
    std::vector<std::pair<std::u32string, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(mirrorCollationKey(entries[i].path), i);
    std::sort(keys.begin(), keys.end());
    json::array out;
    out.reserve(entries.size());
    for (const auto& [key, i] : keys) {
        auto& e = entries[i];
        out.push_back(json::object{
            {"path", std::move(e.path)}, {"sha", std::move(e.sha)}, {"size", static_cast<int64_t>(e.size)}});
    }
    return out;
}

std::optional<ListEntry> hashCandidate(const MirrorCandidate& c) {
    // A read that fails yields no entry, so the file is left out of the listing without an error.
    const size_t limit = c.note ? protocol::MIRROR_MAX_FILE_BYTES : protocol::MIRROR_MAX_ATTACHMENT_BYTES;
    auto bytes = readSmallFileAt(c.folder->get(), c.name, limit);
    if (!bytes) return std::nullopt;
    const size_t size = bytes->size();
    std::string sha = c.note ? noteSha(std::move(*bytes)) : bytesSha(*bytes);
    return ListEntry{c.path, std::move(sha), size, c.note};
}

asio::awaitable<Result<json::value>> listMirror(fs::path root, bool attachments, common::WorkerPool& pool) {
    // Jobs are named before they are awaited: see worker_pool.hpp.
    auto open = [root, attachments] { return std::make_shared<MirrorWalk>(root, attachments); };
    // The walk is made on the pool and shared by pointer, so each later step can run on whichever
    // pool thread takes it.
    auto walk = co_await pool.run(std::move(open));
    std::vector<ListEntry> notes, files;
    size_t listed = 0;
    // The walk is driven from the pool one step at a time; each step's files are hashed in
    // parallel and counted in walk order, so the cap keeps the same entries a one-by-one walk would.
    while (listed < protocol::MIRROR_MAX_FILES) {
        const size_t wanted = protocol::MIRROR_MAX_FILES - listed;
        // Each step asks for at most the files still allowed under the cap.
        auto step = [walk, wanted] {
            return std::make_shared<std::vector<MirrorCandidate>>(walk->next(wanted, kWalkFolders));
        };
        auto batch = co_await pool.run(std::move(step));
        if (batch->empty()) break;
        auto hashed = std::make_shared<std::vector<std::optional<ListEntry>>>(batch->size());
        // Ceiling division: 70 candidates give 3 tasks covering 0-31, 32-63 and 64-69.
        const size_t tasks = (batch->size() + kHashChunk - 1) / kHashChunk;
        // Each task writes only its own slots of hashed, so the tasks need no lock and the results
        // stay in batch order.
        auto hash = [batch, hashed](size_t task) {
            const size_t end = std::min(batch->size(), (task + 1) * kHashChunk);
            for (size_t i = task * kHashChunk; i < end; ++i) (*hashed)[i] = hashCandidate((*batch)[i]);
        };
        co_await pool.forEach(tasks, std::move(hash));
        // Entries that failed to hash are not counted, so the next step asks for more.
        for (auto& entry : *hashed) {
            if (!entry) continue;
            ++listed;
            (entry->note ? notes : files).push_back(std::move(*entry));
        }
    }
    // Closing the folders, sorting and building the answer happen off the loop as well.
    auto answer = [walk = std::move(walk), notes = std::move(notes), files = std::move(files),
                   attachments]() mutable {
        walk.reset();
        json::object data{{"files", sortedEntries(notes)}};
        // Attachments are listed only when asked for; otherwise their entries are collected and
        // dropped.
        if (attachments) data["attachments"] = sortedEntries(files);
        return json::value(std::move(data));
    };
    co_return co_await pool.run(std::move(answer));
}

// Expects a string value and checks nothing itself, so the call's members must already be of the
// right types.
std::string_view textOf(const json::value& v) {
    return v.get_string();
}

Result<json::value> readFiles(const fs::path& root, const json::array& paths, bool binary) {
    json::array files;
    const auto kind = binary ? MirrorKind::Attachment : MirrorKind::Note;
    const size_t limit = binary ? protocol::MIRROR_MAX_ATTACHMENT_BYTES : protocol::MIRROR_MAX_FILE_BYTES;
    for (const auto& p : paths) {
        const std::string_view path = textOf(p);
        auto target = mirrorFile(root, path, kind);
        // A path refused by mirrorFile ends the whole read with its error; a file that cannot be
        // read gives null content instead.
        if (!target) return common::Error{target.error()};
        auto bytes = readMirrorFile(root, *target, limit);
        json::value content = nullptr;
        // Binary files go back as base64, notes as text made valid UTF-8.
        if (bytes)
            content =
                binary ? json::value(common::base64Encode(*bytes)) : json::value(common::toValidUtf8(*bytes));
        files.push_back(json::object{{"path", path}, {binary ? "base64" : "content", std::move(content)}});
    }
    return json::value(json::object{{"files", std::move(files)}});
}

// Writes in order and stops at the first failure; notes written before it stay written, and no
// count is returned then.
Result<json::value> writeNotes(const fs::path& root, const json::array& files) {
    int64_t written = 0;
    for (const auto& f : files) {
        const auto& file = f.get_object();
        const std::string_view path = textOf(file.at("path"));
        auto target = mirrorFile(root, path, MirrorKind::Note);
        if (!target) return common::Error{target.error()};
        if (auto st = writeMirrorFile(root, *target, textOf(file.at("content")), path); !st)
            return common::Error{st.error()};
        ++written;
    }
    return json::value(json::object{{"written", written}});
}

Result<json::value> writeAttachments(const fs::path& root, json::array& files) {
    int64_t written = 0;
    // One attachment at a time into one block, reserved on first use and reused.
    common::LargeBlock bytes;
    for (auto& f : files) {
        auto& file = f.get_object();
        const std::string_view path = textOf(file.at("path"));
        const std::string_view text = textOf(file.at("base64"));
        const auto size = common::base64DecodedSize(text);
        // An oversize attachment is refused from its encoded length, before any memory is reserved
        // or decoding starts.
        if (size && *size > protocol::MIRROR_MAX_ATTACHMENT_BYTES)
            return common::fail(mirror_texts::attachmentTooLarge(path));
        // The block is sized for the largest allowed attachment, so one allocation serves every
        // file of the call.
        if (size && !bytes.data()) bytes = common::LargeBlock(protocol::MIRROR_MAX_ATTACHMENT_BYTES);
        if (!size || !common::base64DecodeInto(text, bytes.data(), *size))
            return common::fail("geçersiz base64: " + std::string(path));
        // The text is spent: its memory goes back before the next one. (Through the existing
        // member: operator[] may rehash the object, which would move the path viewed above.)
        *file.if_contains("base64") = nullptr;
        auto target = mirrorFile(root, path, MirrorKind::Attachment);
        if (!target) return common::Error{target.error()};
        // Only the first size bytes of the reused block belong to this attachment.
        const std::string_view decoded(bytes.data(), *size);
        if (auto st = writeMirrorFile(root, *target, decoded, path); !st) return common::Error{st.error()};
        ++written;
    }
    return json::value(json::object{{"written", written}});
}

Result<json::value> deleteFiles(const fs::path& root, const json::array& paths) {
    int64_t deleted = 0;
    for (const auto& p : paths) {
        auto target = mirrorFile(root, textOf(p), MirrorKind::Any);
        if (!target) return common::Error{target.error()};
        // Only files actually removed are counted; a removal that reports false is skipped without
        // failing the call.
        if (removeMirrorFile(root, *target)) ++deleted;
    }
    return json::value(json::object{{"deleted", deleted}});
}

json::value vaultsAnswer(const MirrorHost& host) {
    json::array vaults;
    // One entry per vault that findMirrorVaults reports from the Obsidian config paths of this
    // host.
    for (auto& v : findMirrorVaults(obsidianConfigPaths(host.platform, host.home, host.env)))
        vaults.push_back(
            json::object{{"path", std::move(v.path)}, {"name", std::move(v.name)}, {"open", v.open}});
    return json::object{{"vaults", std::move(vaults)}};
}

// Everything but the listing: one pool job, the files one after the other.
Result<json::value> runBlocking(const std::string& op, json::object& call, const MirrorHost& host) {
    // Listing vaults needs no root, so it is answered before the root check.
    if (op == "mirror_vaults") return vaultsAnswer(host);
    auto root = checkMirrorRoot(std::string(textOf(call.at("root"))));
    if (!root) return common::Error{root.error()};
    if (op == "mirror_read") return readFiles(*root, call.at("paths").get_array(), false);
    if (op == "mirror_read_bin") return readFiles(*root, call.at("paths").get_array(), true);
    if (op == "mirror_write") return writeNotes(*root, call.at("files").get_array());
    if (op == "mirror_write_bin") return writeAttachments(*root, call.at("files").get_array());
    if (op == "mirror_delete") return deleteFiles(*root, call.at("paths").get_array());
    return common::fail("bilinmeyen ayna işlemi: " + op);
}

}  // namespace

asio::awaitable<Result<json::value>> executeMirror(json::value call, common::WorkerPool& pool,
                                                   MirrorHost host) {
    const std::string op(textOf(call.get_object().at("op")));
    if (op == "mirror_list") {
        const std::string rootText(textOf(call.get_object().at("root")));
        // The root check touches the file system, so it runs on the pool too.
        auto check = [rootText] { return checkMirrorRoot(rootText); };
        auto root = co_await pool.run(std::move(check));
        if (!root) co_return common::Error{root.error()};
        const bool attachments = common::boolMember(call.get_object(), "attachments").value_or(false);
        co_return co_await listMirror(std::move(*root), attachments, pool);
    }
    // The call is moved into the job, which owns it while the attachment writer clears spent
    // base64 members in place.
    auto job = [op, call = std::move(call), host = std::move(host)]() mutable {
        return runBlocking(op, call.get_object(), host);
    };
    co_return co_await pool.run(std::move(job));
}

}  // namespace velkarin::node_core
