/*
 * Reads git's NUL- or line-separated output into the file and commit lists of a preview, and wraps
 * a runner's steps in a stash entry. A file list with line counts comes from two git runs, one for
 * the status letters and one for the counts, joined by exact path. The diffs switch renames off,
 * so each of their records names a single path. The answer of set_aside_changes has to travel with
 * the operation, because fail_after_set_aside and start_failure need it to know whether there is
 * an entry to put back or to mention.
 */
#include "gitops/plan_parts.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "gitops/workspace_git.h"
#include "programs/git_parsers.h"

namespace hk::gitops {
namespace {

// The line counts of numstat records, by exact path (the first record of a path wins).
void fill_counts(PlanFile& file, const std::vector<NumstatLine>& numstat) {
  auto it = std::ranges::find_if(numstat, [&](const NumstatLine& n) { return n.path == file.path; });
  // A file without a numstat record keeps its counts of 0 and still appears in the list.
  if (it == numstat.end()) return;
  file.added = it->added;
  file.removed = it->removed;
  file.binary = it->binary;
}

// Two revisions compare those commits; a single one compares that commit with the work tree, so
// staged and unstaged changes are counted together. A failed run answers no records, which costs a
// preview its counts but not its files.
std::vector<NumstatLine> numstat_between(const std::string& dir, const std::vector<std::string>& revs) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-renames", "--numstat", "-z"};
  args.insert(args.end(), revs.begin(), revs.end());
  // Ends the revisions, so git cannot take one of them for a path of the same name.
  args.push_back("--");
  auto out = git_output(dir, args);
  return out ? collect_numstat_z(*out) : std::vector<NumstatLine>{};
}

// The text must be a number to its last character: "12" and "+12" give 12, while "", "12a", "-1"
// and anything above 4294967295 give none.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

void add_step(GitPlan& plan, std::string_view kind, std::string text) {
  plan.steps.push_back(PlanStep{std::string(kind), std::move(text)});
}

std::vector<PlanFile> commit_files(const std::string& dir, const std::string& a, const std::string& b) {
  std::vector<PlanFile> files;
  auto names =
      git_output(dir, {"diff", "--no-color", "--no-ext-diff", "--no-renames", "--name-status", "-z", a, b, "--"});
  if (!names) return files;
  auto numstat = numstat_between(dir, {a, b});
  std::vector<std::string_view> pieces;
  for (auto piece : split(*names, '\0')) {
    // An empty piece, such as the one after the closing NUL, would shift the pairs read below.
    if (!piece.empty()) pieces.push_back(piece);
  }
  // Status and path alternate: "M", "a.cpp", "D", "b.cpp" make two files. The bound i + 1 leaves
  // out a status that has no path after it.
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    PlanFile file;
    file.status = std::string(pieces[i].substr(0, 1));
    file.path = std::string(pieces[i + 1]);
    fill_counts(file, numstat);
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<PlanFile> uncommitted_files(const std::string& dir) {
  std::vector<NumstatLine> numstat;
  // Before the first commit there is no HEAD to compare with, so the files are listed with counts
  // of 0.
  if (rev_parse_verify(dir, "HEAD")) numstat = numstat_between(dir, {"HEAD"});
  std::vector<PlanFile> files;
  auto out = git_output(dir, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!out) return files;
  auto pieces = split(*out, '\0');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // The shortest entry is two status columns, a blank and a path of one character; this also
    // skips empty pieces.
    if (piece.size() < 4) continue;
    if (piece[0] == 'R' || piece[0] == 'C') {
      // The source of a rename or copy follows as a piece of its own.
      std::size_t j = i + 1;
      while (j < pieces.size() && pieces[j].empty()) ++j;
      i = j;
    }
    PlanFile file;
    file.path = std::string(piece.substr(3));
    // The first column is the staged state, the second the work tree's. Trailing blanks go and the
    // last letter left is taken: "M " and " M" give "M", " D" gives "D", and "AM" gives "M".
    std::string_view code = piece.substr(0, 2);
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    if (code == "??") file.status = "A";
    else if (code.empty()) file.status = "M";
    else file.status = std::string(code.substr(code.size() - 1));
    // A diff against HEAD does not list untracked files, so there is nothing to look up for them.
    if (code != "??") fill_counts(file, numstat);
    file.checked = false;
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<PlanFile> stash_file_entry(const HeadState& state, const std::vector<std::string>& paths) {
  std::vector<PlanFile> files;
  for (const auto& path : paths) {
    if (path.empty()) continue;
    PlanFile file;
    file.path = path;
    file.status = "M";
    file.conflict = std::ranges::find(state.dirty, path) != state.dirty.end();
    files.push_back(std::move(file));
  }
  return files;
}

std::string files_label(const std::vector<PlanFile>& files) {
  // Two files with +3 −1 and +2 −0 are labelled with +5 −1.
  std::uint32_t added = 0, removed = 0;
  for (const auto& f : files) {
    added += f.added;
    removed += f.removed;
  }
  return plural(files.size(), "file") + " change \u00b7 +" + std::to_string(added) + " \u2212" +
         std::to_string(removed);
}

std::vector<PlanCommit> recent_commits(const std::string& dir, const std::string& range) {
  std::vector<PlanCommit> commits;
  // The unit separator between the four fields lets author names and subjects hold blanks and
  // punctuation without being cut.
  auto out = git_output(dir, {"log", "--no-color", "-n", "50", "--format=%H%x1f%h%x1f%an%x1f%s", range, "--"});
  if (!out) return commits;
  for (auto line : text_lines(*out)) {
    auto fields = split(line, '\x1f');
    // A subject holding the separator itself cannot be told apart, so it is left out.
    if (fields.size() != 4) continue;
    commits.push_back(PlanCommit{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                                 std::string(fields[3])});
    if (commits.size() == 50) break;
  }
  return commits;
}

std::uint32_t count_commits(const std::string& dir, const std::string& range) {
  auto out = git_output(dir, {"rev-list", "--count", range, "--"});
  if (!out) return 0;
  // git ends the number with a line break, which read_u32 would reject.
  return read_u32(trim(*out)).value_or(0);
}

std::vector<std::string> commit_hashes(const std::vector<PlanCommit>& commits) {
  std::vector<std::string> hashes;
  for (const auto& c : commits) hashes.push_back(c.hash);
  return hashes;
}

void mark_conflicts(std::vector<PlanFile>& files, const std::vector<std::string>& conflicts) {
  // Assigns the flag instead of only raising it, so a mark from an earlier call is cleared when
  // its path is not in this list.
  for (auto& f : files) f.conflict = std::ranges::find(conflicts, f.path) != conflicts.end();
}

void set_aside_note(GitPlan& plan, std::size_t n) {
  if (n == 0) return;
  add_step(plan, "info",
           "Your " + plural(n, "uncommitted file") + (n == 1 ? " is" : " are") + " set aside first and put back after");
}

std::string shell_word(std::string_view text) {
  // Only ASCII letters, digits and / . _ - stay bare: feature/x-1 is left alone, while HEAD~1 or a
  // name with a blank is quoted.
  bool plain = std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-';
  });
  return plain ? std::string(text) : shell_quote(text);
}

// Nothing is special inside single quotes except the quote itself, which therefore closes the
// string, stands escaped and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  std::string out = "'";
  for (char c : first) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out += "'";
  return out;
}

std::expected<bool, std::string> has_equivalent_change(const std::expected<std::string, std::string>& out) {
  if (!out) return std::unexpected(out.error());
  for (auto line : text_lines(*out)) {
    // git cherry starts a line with "- " when an equivalent change exists upstream and with "+ "
    // when none does, so one "- " line settles the answer.
    if (line.size() >= 2 && line.starts_with("- ")) return true;
  }
  return false;
}

std::string place_of(const HeadState& state) { return state.branch.empty() ? std::string("HEAD") : state.branch; }

std::string join_paths(const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) {
    if (!text.empty()) text += ", ";
    text += p;
  }
  return text;
}

void add_warning(std::optional<std::string>& warning, std::optional<std::string> next) {
  if (!next) return;
  // The pieces are joined with ". ", so each has to come without a closing full stop.
  if (!warning) warning = std::move(next);
  else *warning += ". " + *next;
}

std::vector<std::string> entries_except(const std::vector<std::string>& list, std::string_view text) {
  std::vector<std::string> kept;
  for (const auto& entry : list) {
    if (entry != text) kept.push_back(entry);
  }
  return kept;
}

// A local branch wins over a remote-tracking one of the same name. The full ref prefix keeps a tag
// of that name from matching, and ^{commit} makes the answer a commit's hash.
std::expected<ResolvedBranch, std::string> resolve_branch(const std::string& dir, const std::string& name) {
  if (!branch_name_ok(name)) return std::unexpected(name + " is not a branch name");
  if (auto hash = rev_parse_verify(dir, "refs/heads/" + name + "^{commit}")) {
    return ResolvedBranch{"refs/heads/" + name, *hash, false};
  }
  if (auto hash = rev_parse_verify(dir, "refs/remotes/" + name + "^{commit}")) {
    return ResolvedBranch{"refs/remotes/" + name, *hash, true};
  }
  return std::unexpected("The branch " + name + " no longer exists");
}

// Unlike resolve_branch it does not fall back to refs/remotes, so "origin/main" is found only if a
// local branch has that very name.
std::expected<std::string, std::string> resolve_local_branch(const std::string& dir, const std::string& name) {
  if (!branch_name_ok(name)) return std::unexpected(name + " is not a branch name");
  if (auto hash = rev_parse_verify(dir, "refs/heads/" + name + "^{commit}")) return *hash;
  return std::unexpected("The branch " + name + " no longer exists");
}

std::expected<bool, std::string> set_aside_changes(const HeadState& state, const std::string& reason) {
  if (state.dirty.empty()) return false;
  // Empty when there is no stash yet; the comparison at the end then still sees the first entry as
  // new.
  auto before = rev_parse_verify(state.root, "refs/stash");
  // No path is given, and git's own clean-up of the untracked files it saved goes through a
  // pathspec that literal pathspecs would break: those files would stay in the folder.
  GitRunOptions options{{}, Pathspecs::patterns, "gitops", std::nullopt};
  auto pushed =
      run_git_with(state.root, {"stash", "push", "-u", "-m", "Harborkit: set aside for " + reason}, options);
  if (!pushed) return std::unexpected(pushed.error());
  if (pushed->code != 0) return std::unexpected(git_failure(*pushed, "Git stash"));
  // When git found nothing it could save (a change only in a submodule, say), no entry was
  // made, and putting "ours" back later would pop someone else's entry.
  return rev_parse_verify(state.root, "refs/stash") != before;
}

// Tries to put the changes back at once, so call it only when the operation has left the work tree
// ready for that. Without an entry of our own the error passes through untouched.
std::string fail_after_set_aside(const std::string& dir, bool set_aside, std::string error) {
  if (!set_aside) return error;
  if (auto warning = restore_set_aside(dir)) return error + ". " + *warning;
  return error;
}

// Makes no attempt to put anything back, unlike fail_after_set_aside; it only adds where the
// changes are.
std::string start_failure(bool set_aside, std::string error) {
  if (!set_aside) return error;
  return error + ". " + std::string(kUnderSetAside);
}

}  // namespace hk::gitops
