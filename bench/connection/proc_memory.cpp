/*
 * Reads a process's memory figures from /proc/<pid>/status and its resident memory per mapping
 * from /proc/<pid>/smaps. sampleMemory scans every status line for a fixed set of keys.
 * largestMappings reads smaps as a series of header lines, each followed by field lines, and adds
 * their Rss and Anonymous values to an entry keyed by the mapping's name. It then sorts those
 * entries by resident size and keeps the largest. Both functions fail when the file cannot be
 * opened.
 */
#include "proc_memory.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace velkarin::bench {

namespace {

std::string procFile(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// "VmRSS:	    5120 kB" -> 5120 for the key "VmRSS".
bool readField(const std::string& line, std::string_view key, int64_t& out) {
    // The key must be followed directly by ':', so the key "Rss" rejects a "RssAnon:" line because
    // line[3] is 'A'.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return false;
    std::istringstream in(line.substr(key.size() + 1));
    // The extraction skips the tab and padding, stops at " kB", and fails on a line with no
    // number.
    return static_cast<bool>(in >> out);
}

// A mapping's header line starts with its address range "7f..-7f.."; field lines start with a
// capitalised key.
bool isMappingHeader(const std::string& line) {
    const auto dash = line.find('-');
    // A field line such as "VmFlags: rd wr" has no dash, and every character before the dash must
    // be a hex digit, so a named field containing a dash is also rejected.
    return dash != std::string::npos && dash > 0 && line.find(' ') > dash &&
           std::all_of(line.begin(), line.begin() + static_cast<long>(dash),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The sixth column of a header is the path or label; absent for plain anonymous memory.
std::string mappingName(const std::string& header) {
    std::istringstream in(header);
    std::string column, name;
    // Skips the range, permissions, offset, device and inode columns.
    for (int i = 0; i < 5 && in >> column; ++i) {
    }
    // std::ws drops the column padding, and getline keeps spaces inside a path; an anonymous
    // mapping yields "".
    std::getline(in >> std::ws, name);
    return name;
}

}  // namespace

common::Result<MemorySample> sampleMemory(pid_t pid) {
    std::ifstream in(procFile(pid, "status"));
    if (!in) return common::fail("no such process: " + std::to_string(pid));
    MemorySample s;
    bool sawRss = false;
    for (std::string line; std::getline(in, line);) {
        // readField is evaluated first so that it runs on every line; once set, sawRss stays true.
        sawRss = readField(line, "VmRSS", s.vmRssKib) || sawRss;
        readField(line, "RssAnon", s.rssAnonKib);
        readField(line, "RssFile", s.rssFileKib);
        readField(line, "RssShmem", s.rssShmemKib);
        readField(line, "VmHWM", s.vmHwmKib);
        readField(line, "Threads", s.threads);
    }
    // A zombie keeps its status file but no longer has a resident set.
    if (!sawRss) return common::fail("process " + std::to_string(pid) + " has no resident set (ended?)");
    return s;
}

common::Result<std::vector<MappingRss>> largestMappings(pid_t pid, size_t count) {
    std::ifstream in(procFile(pid, "smaps"));
    if (!in) return common::fail("no such process: " + std::to_string(pid));
    std::map<std::string, MappingRss> byName;
    MappingRss* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (isMappingHeader(line)) {
            const std::string name = mappingName(line);
            // The first sight of a name default-constructs its entry, and std::map keeps `current`
            // valid across later insertions.
            current = &byName[name];
            current->name = name;
            ++current->mappings;
            continue;
        }
        // Field lines seen before any header are ignored.
        if (!current) continue;
        int64_t kib = 0;
        if (readField(line, "Rss", kib)) current->rssKib += kib;
        if (readField(line, "Anonymous", kib)) current->anonKib += kib;
    }
    std::vector<MappingRss> all;
    for (auto& [name, m] : byName) all.push_back(std::move(m));
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.rssKib > b.rssKib; });
    // A count of 0 returns an empty list; entries with equal rssKib come out in no fixed order.
    if (all.size() > count) all.resize(count);
    return all;
}

}  // namespace velkarin::bench
