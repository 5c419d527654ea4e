/*
 * Path helpers for the asset map's watcher threads, plus the join of a watcher thread.
 * components_backwards walks a path's components from the last to the first, skipping empty ones
 * and every "." that is not the first component. path_ends_with matches a suffix's components
 * against that walk. parent_directory cuts the path before its last component. WatcherThread::join
 * waits for the thread, then reads the outcome its body recorded.
 */
#include "asset_map.hpp"

namespace engine {
namespace asset_manager {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Calls `visit(component, offset)` for each component from the last to the first, until it
// returns false.
template <typename Visit> void components_backwards(std::string_view path, Visit visit) {
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t start = end;
        while (start > 0 && !is_separator(path[start - 1])) {
            --start;
        }
        const std::string_view part = path.substr(start, end - start);
        // For "a//./b" the visits are "b" at 5, then "a" at 0; the empty part and the inner "."
        // are skipped.
        const bool counts = !part.empty() && (part != "." || start == 0);
        if (counts && !visit(part, start)) {
            return;
        }
        // Steps over one separator only; a run of separators yields empty parts, which the check
        // above drops.
        end = start == 0 ? 0 : start - 1;
    }
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    components_backwards(path, [&](std::string_view part, std::size_t) {
        parts.push_back(part);
        return true;
    });
    return parts; // last component first
}

} // namespace

bool path_ends_with(std::string_view path, std::string_view suffix) {
    const std::vector<std::string_view> wanted = components(suffix);
    std::size_t matched = 0;
    components_backwards(path, [&](std::string_view part, std::size_t) {
        // Stops once the suffix is used up or a component differs, so the path's earlier
        // components are never compared.
        if (matched == wanted.size() || part != wanted[matched]) {
            return false;
        }
        ++matched;
        return true;
    });
    // An empty suffix has no components and so matches any path.
    return matched == wanted.size();
}

std::optional<std::string> parent_directory(std::string_view path) {
    std::optional<std::size_t> last_start;
    // Only the last component's start is wanted, so the visitor stops at once.
    components_backwards(path, [&](std::string_view, std::size_t start) {
        last_start = start;
        return false;
    });
    if (!last_start) {
        return std::nullopt;
    }
    std::string_view head = path.substr(0, *last_start);
    // For "/x.png" the head "/" stays; for "a//b" the head "a//" becomes "a".
    while (head.size() > 1 && is_separator(head.back())) {
        head.remove_suffix(1); // but a root stays
    }
    // A bare file name leaves nothing before its only component.
    if (head.empty()) {
        return std::nullopt;
    }
    return std::string(head);
}

} // namespace asset_manager

bool WatcherThread::join() noexcept {
    thread_.join();
    // The body sets the value before its thread ends, so after the join get() returns without
    // waiting.
    return ended_normally_.get();
}

} // namespace engine
