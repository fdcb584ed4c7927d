// session_paths.h: paths that agents name, as screenshots, outputs and shown paths.
//
// Words of a text that look like image or document paths are resolved inside the session's
// working folder (never outside it: ".." and paths outside the folder resolve to nothing) and
// become the session's shots and outputs, each list bounded. Only words with an image or
// document extension reach the file system, so ordinary text costs no file access.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_state.h"

namespace hk::sessions {

inline constexpr std::size_t kMaxShots = 24;

/// The words of a text that the test accepts, each once, in the order of first appearance.
std::vector<std::string> path_words(std::string_view text, const std::function<bool(std::string_view)>& accept);
bool is_image_path(std::string_view text);
bool is_document_path(std::string_view text);
/// The word as a path strictly below the folder, or nothing (".." never resolves).
std::optional<std::string> resolve_in_folder(std::string_view folder, std::string_view word);
/// resolve_in_folder when it names an existing regular file (links followed).
std::optional<std::string> existing_file_in_folder(std::string_view folder, std::string_view word);
/// The components of path below base joined with "/", when path lies strictly below base.
std::optional<std::string> relative_parts(std::string_view path, std::string_view base);
/// How a path is shown: below the folder, else "~/" below home, else as given.
std::string short_path(std::string_view folder, std::string_view path, std::string_view home);

void add_shot(SessionState& state, std::string_view word);
void add_output(SessionState& state, const std::string& path);
void note_created_file(SessionState& state, std::string_view word);
void note_edited_file(SessionState& state, std::string_view word);
void note_named_paths(SessionState& state, std::string_view text);
void find_outputs(SessionState& state, std::string_view text, bool named_only);

}  // namespace hk::sessions
