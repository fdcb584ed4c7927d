/*
 * Rebuilds the newest commits of a branch in another order or form without touching the work tree
 * or the index. check_rewrite turns two commits into a RewriteChain, oldest first and ending at
 * HEAD, or into a blocked plan that says why not. replay_commits works out the result for a given
 * order, by comparing paths where it can and by merging trees where it must, and on request writes
 * the commits through fast_import. Those commits hang on no ref until rewrite_branch moves the
 * branch to their tip, which it does only if the tree is the same as HEAD's.
 */
#include "gitops/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/process.h"
#include "core/text.h"
#include "gitops/dry_run.h"
#include "gitops/plan_parts.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

constexpr std::string_view kAbsentMode = "000000";

// The first-parent history from HEAD, at most as far as a rewrite may reach, in one git run.
std::vector<StretchCommit> read_stretch(const std::string& root, const std::string& head) {
  std::vector<StretchCommit> commits;
  // Fields are cut by the byte 0x1f and records by NUL, neither of which is expected in names or
  // subjects. Raw dates such as "1700000000 +0200" can go into fast-import's author line
  // unchanged.
  auto out = git_output(root, {"log", "--first-parent", "-n", std::to_string(kMaxRewrite), "-z", "--date=raw",
                               "--format=%H%x1f%P%x1f%h%x1f%T%x1f%an%x1f%ae%x1f%ad%x1f%s%x1f%B", head, "--"});
  // A failed read gives an empty list, which check_rewrite ends up refusing, as it finds no commit
  // to walk.
  if (!out) return commits;
  for (auto record : split(*out, '\0')) {
    if (record.empty()) continue;
    std::vector<std::string_view> fields;
    // The message comes last and may hold the separator itself.
    for (int i = 0; i < 8; ++i) {
      auto cut = record.find('\x1f');
      if (cut == std::string_view::npos) break;
      fields.push_back(record.substr(0, cut));
      record.remove_prefix(cut + 1);
    }
    // A record that can't be cut into eight fields ends the list there; skipping it instead would
    // leave a gap in the parent chain.
    if (fields.size() != 8) break;
    StretchCommit c;
    c.hash = trimmed(fields[0]);
    for (auto parent : split(fields[1], ' ')) {
      if (!parent.empty()) c.parents.emplace_back(parent);
    }
    c.short_hash = std::string(fields[2]);
    c.tree = std::string(fields[3]);
    c.author_name = std::string(fields[4]);
    c.author_email = std::string(fields[5]);
    c.author_date = std::string(fields[6]);
    c.subject = std::string(fields[7]);
    // The trailing line break is dropped here and fast_import adds exactly one back.
    c.message = trimmed(record);
    commits.push_back(std::move(c));
  }
  return commits;
}

GitPlan refused(GitPlan plan, const char* kind, std::string text) {
  plan.blocked = true;
  add_step(plan, kind, std::move(text));
  return plan;
}

// One file change of a commit against its first parent; an absent side has mode "000000".
struct Change {
  std::string old_mode, new_mode, old_hash, new_hash, path;
};

// What a path holds at one moment: its mode and blob hash. Comparing both makes a change of mode
// alone count as a difference.
struct Entry {
  std::string mode, hash;
  bool operator==(const Entry&) const = default;
};
// An absent side drops its hash, so two absent sides are equal whatever the raw output printed in
// that place.
Entry old_side(const Change& c) { return c.old_mode == kAbsentMode ? Entry{c.old_mode, ""} : Entry{c.old_mode, c.old_hash}; }
Entry new_side(const Change& c) { return c.new_mode == kAbsentMode ? Entry{c.new_mode, ""} : Entry{c.new_mode, c.new_hash}; }

// The file changes of every commit of the stretch, in one git run.
std::expected<std::map<std::string, std::vector<Change>>, std::string> read_changes(const std::string& root,
                                                                                   const RewriteChain& chain) {
  // Without rename detection each change has exactly one path, which the pairwise reading below
  // relies on. Full hashes are needed because they go into the fast-import stream as they are.
  auto out = git_output(root, {"log", "--first-parent", "--raw", "-z", "--no-renames", "--no-abbrev",
                               "--format=%x01%H", chain.base + ".." + chain.commits.back(), "--"});
  if (!out) return std::unexpected("Could not read the commits: " + out.error());
  std::map<std::string, std::vector<Change>> changes;
  for (auto record : split(*out, '\x01')) {
    if (record.empty()) continue;
    auto tokens = split(record, '\0');
    if (tokens.empty()) continue;
    // This makes an entry even for a commit without file changes, so an empty commit has an empty
    // list.
    auto& list = changes[trimmed(tokens[0])];
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
      std::string_view head = tokens[i];
      while (!head.empty() && (head.front() == '\n' || head.front() == '\r')) head.remove_prefix(1);
      if (!head.starts_with(':')) continue;
      // The words are old mode, new mode, old hash, new hash and status; a deleted file reads
      // "100644 000000 <hash> <zeros> D". The path is the next token.
      auto words = split(head.substr(1), ' ');
      if (words.size() < 5) continue;
      list.push_back(Change{std::string(words[0]), std::string(words[1]), std::string(words[2]),
                            std::string(words[3]), std::string(tokens[i + 1])});
      // Steps over the path, so a file name that begins with a colon is not taken for another
      // change.
      ++i;
    }
  }
  return changes;
}

// Works out each path's value along the new order without a merge: a commit's change goes in
// when the path is still as the commit found it, or already as the commit leaves it. Anything
// else needs a merge (none). Otherwise answers whether every path ends as HEAD has it.
std::optional<bool> settle_by_path(const RewriteChain& chain, const std::vector<std::string>& order,
                                   const std::map<std::string, std::vector<Change>>& changes) {
  std::map<std::string, Entry> now, head;
  for (const auto& hash : chain.commits) {
    auto it = changes.find(hash);
    if (it == changes.end()) continue;
    for (const auto& c : it->second) {
      // The commits come oldest first, so the first change seen of a path gives its value at the
      // base, and the last one overwritten into head gives its value at HEAD. Both maps therefore
      // hold the same paths.
      now.try_emplace(c.path, old_side(c));
      head.insert_or_assign(c.path, new_side(c));
    }
  }
  for (const auto& hash : order) {
    auto it = changes.find(hash);
    if (it == changes.end()) continue;
    for (const auto& c : it->second) {
      // A name that is not UTF-8 reached us with replacement characters, so it cannot be
      // written back by name; the merge works on trees and never needs it.
      if (c.path.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
      Entry& value = now[c.path];
      // Say A turns a file from x to y and B turns it back from y to x. In the order B, A the file
      // starts as x: B finds its own result and changes nothing, then A makes it y. No merge is
      // needed, but HEAD has x, so the answer is false. Had B turned y into z, it would find
      // neither y nor z, and the answer would be none.
      if (value == old_side(c)) value = new_side(c);
      else if (value != new_side(c)) return std::nullopt;
    }
  }
  return now == head;
}

// A path as fast-import reads it: always in C-style quotes, so spaces, quotes and line breaks
// stay part of the name.
std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  // Read as unsigned, so the bytes of a UTF-8 name are above 0x7f rather than negative and go
  // through unchanged.
  for (unsigned char c : path) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c == '\n') out += "\\n";
    else if (c < 0x20 || c == 0x7f) {
      // Room for a backslash, three digits and the closing NUL; a tab becomes \011.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

// One commit to write. The author comes from like, and so does the message unless one is set here.
// like and changes are borrowed, so what they point to must live until fast_import returns.
struct NewCommit {
  const StretchCommit* like;
  std::optional<std::string> tree;      // the whole tree, or
  const std::vector<Change>* changes;   // the commit's own file changes on its new parent
  std::optional<std::string> message;
};

// Writes the commits, each on the one before (the first on parent), with one fast-import. The
// commits are made on a scratch branch name that is reset before the end, so no ref is written.
std::expected<std::string, std::string> fast_import(const std::string& root, const std::string& parent,
                                                    const std::vector<NewCommit>& commits) {
  // Git answers with name, address, time and zone in the form a committer line takes. It is asked
  // once, so all commits of one rewrite carry the same committer time.
  auto ident = git_output(root, {"var", "GIT_COMMITTER_IDENT"});
  if (!ident) return std::unexpected("Could not tell who commits: " + ident.error());
  std::string stream;
  const std::string branch = "refs/harborkit/rewrite";
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const NewCommit& c = commits[i];
    // git commit-tree ends a message with a line break; so do these commits.
    std::string message = c.message.value_or(c.like->message) + "\n";
    stream += "commit " + branch + "\nmark :" + std::to_string(i + 1) + "\n";
    stream += "author " + c.like->author_name + " <" + c.like->author_email + "> " + c.like->author_date + "\n";
    stream += "committer " + trimmed(*ident) + "\n";
    // fast-import reads exactly this many bytes, so the count is taken after the line break was
    // added: "Fix typo" is sent as 9 bytes.
    stream += "data " + std::to_string(message.size()) + "\n" + message + "\n";
    // Marks count from 1, so commit i has mark i + 1 and its parent is mark i; the first one hangs
    // on parent.
    stream += "from " + (i == 0 ? parent : ":" + std::to_string(i)) + "\n";
    // An empty path stands for the root, so this replaces the whole tree inherited from the
    // parent. Without it, the changes below are laid over that tree.
    if (c.tree) stream += "M 040000 " + *c.tree + " \"\"\n";
    if (c.changes) {
      for (const auto& change : *c.changes) {
        if (change.new_mode == kAbsentMode) stream += "D " + quoted_path(change.path) + "\n";
        else stream += "M " + change.new_mode + " " + change.new_hash + " " + quoted_path(change.path) + "\n";
      }
    }
    stream += "\n";
  }
  // get-mark prints the last commit's hash, which is the only output wanted, so commits must not
  // be empty. With --done, a stream that breaks off before "done" is an error rather than a
  // shorter history.
  stream += "get-mark :" + std::to_string(commits.size()) + "\nreset " + branch + "\n\ndone\n";
  ProcessOptions command = git_command();
  command.argv.insert(command.argv.end(), {"-C", root, "fast-import", "--quiet", "--done"});
  command.input = std::move(stream);
  log_process(command, "gitops");
  auto ran = run_process(command);
  if (!ran) return std::unexpected(git_start_failure(ran.error().text));
  GitOutput output{ran->out, trimmed(ran->err), ran->code};
  if (ran->code != 0) return std::unexpected(git_failure(output, "Git fast-import"));
  std::string tip = trimmed(ran->out);
  // A clean exit is not enough: the caller will point a branch at this text, so anything that
  // isn't a hash counts as failure.
  if (!looks_like_hash(tip)) return std::unexpected(git_failure(output, "git fast-import"));
  return tip;
}

}  // namespace

std::expected<RewriteChain, GitPlan> check_rewrite(const HeadState& state, GitPlan plan, const std::string& a,
                                                   const std::string& b) {
  const std::string& root = state.root;
  if (state.branch.empty()) return std::unexpected(refused(std::move(plan), "stop", "You are not on a branch. Switch to one first"));
  if (a == b) return std::unexpected(refused(std::move(plan), "info", "That is the same commit"));
  auto stretch = read_stretch(root, state.head);
  // The list answers for recent commits without another git run. Ancestors further back, or
  // reached through a merge's other parent, pass here too; the walk below refuses them with a more
  // fitting reason.
  auto on_branch = [&](const std::string& hash) {
    if (std::ranges::find(stretch, hash, &StretchCommit::hash) != stretch.end()) return true;
    return git_exit_code(root, {"merge-base", "--is-ancestor", hash, state.head}) == 0;
  };
  if (!on_branch(a) || !on_branch(b)) {
    return std::unexpected(refused(std::move(plan), "stop", "Both commits have to be on your branch"));
  }
  std::vector<std::string> sought = {a, b};
  std::vector<StretchCommit> walked;
  // Walks down from HEAD until both commits are found. With the history A B C D E, E being HEAD,
  // and B and D sought, it collects E, D, C, B; the chain becomes B C D E on base A. E is in it
  // because every commit above a changed one gets a new parent.
  for (std::size_t i = 0;; ++i) {
    if (i >= stretch.size()) {
      return std::unexpected(refused(std::move(plan), "stop", "That commit is not on your branch"));
    }
    const StretchCommit& c = stretch[i];
    // Tested before the commit is struck off, so a merge is refused even when it is HEAD or one of
    // the two commits.
    if (c.parents.size() >= 2) {
      return std::unexpected(refused(std::move(plan), "stop",
                                     "There is a merge commit in between, so this part of the history stays as it is"));
    }
    std::erase(sought, c.hash);
    walked.push_back(c);
    if (sought.empty()) break;
    // Comes after the check for being done, so a chain of exactly kMaxRewrite commits is still
    // allowed.
    if (walked.size() == kMaxRewrite) {
      return std::unexpected(refused(std::move(plan), "stop",
                                     "That is more than " + std::to_string(kMaxRewrite) +
                                         " commits back. Use Terminal for that"));
    }
    if (c.parents.empty()) return std::unexpected(refused(std::move(plan), "stop", "That commit is not on your branch"));
  }
  std::ranges::reverse(walked);
  const StretchCommit& lowest = walked.front();
  // Asking about the oldest is enough: a ref that contains a later commit of the chain contains
  // this one too.
  if (refs_containing(root, lowest.hash)) {
    return std::unexpected(refused(std::move(plan), "stop",
                                   lowest.short_hash +
                                       " is already on a remote. Changing it would need a force push, so it is not "
                                       "offered"));
  }
  // Merges were refused during the walk, so this means no parent at all, and the chain would have
  // no base to stand on.
  if (lowest.parents.size() != 1) {
    return std::unexpected(refused(std::move(plan), "info", "The first commit of a repo stays where it is"));
  }
  RewriteChain chain;
  chain.base = lowest.parents.front();
  for (const auto& c : walked) chain.commits.push_back(c.hash);
  // Moved last, because the loop above still reads the hashes from walked.
  chain.details = std::move(walked);
  return chain;
}

std::vector<std::string> reorder_commits(const std::vector<std::string>& commits, const std::string& moved,
                                         const std::string& target, bool above) {
  // In an oldest-first list, above means one place later. Moving E above B in B C D E leaves B C
  // D, finds B at 0 and inserts at 1: B E C D. Below B it gives E B C D. A target that isn't found
  // counts as place 0.
  auto order = entries_except(commits, moved);
  auto it = std::ranges::find(order, target);
  std::size_t i = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
  if (above) ++i;
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(i, order.size())), moved);
  return order;
}

std::expected<std::string, std::string> tree_of(const std::string& dir, const std::string& rev) {
  // The suffix makes git follow the commit to its tree, so the answer can be compared with other
  // tree hashes.
  auto tree = rev_parse_verify(dir, rev + "^{tree}");
  if (!tree) return std::unexpected("Could not read that commit");
  return *tree;
}

std::expected<Replay, std::string> replay_commits(const std::string& dir, const RewriteChain& chain,
                                                  const std::vector<std::string>& order, ReplayWrite write) {
  auto detail = [&](const std::string& hash) -> const StretchCommit* {
    auto it = std::ranges::find(chain.details, hash, &StretchCommit::hash);
    return it == chain.details.end() ? nullptr : &*it;
  };
  // Every commit in order must come from the chain; the code below uses detail's pointer without
  // testing it again.
  for (const auto& hash : order) {
    const StretchCommit* c = detail(hash);
    if (!c || c->parents.empty()) return std::unexpected("That commit has no parent");
  }
  auto changes = read_changes(dir, chain);
  if (!changes) return std::unexpected(changes.error());
  // This tests whether there is an answer, not whether it is true: a false one also needs no
  // merge, it just means that the files would end up different from HEAD's.
  if (auto keeps = settle_by_path(chain, order, *changes)) {
    Replay replay{{}, *keeps, {}};
    if (write == ReplayWrite::no) return replay;
    static const std::vector<Change> kNone;
    std::vector<NewCommit> commits;
    for (const auto& hash : order) {
      auto it = changes->find(hash);
      // The pointers lead into chain, changes and kNone, all of which outlive the fast_import
      // call.
      commits.push_back(NewCommit{detail(hash), std::nullopt, it == changes->end() ? &kNone : &it->second, std::nullopt});
    }
    auto tip = fast_import(dir, chain.base, commits);
    if (!tip) return std::unexpected(tip.error());
    replay.tip = *tip;
    return replay;
  }
  // Two of the commits change one file in different ways: git's merge decides, one commit at
  // a time, each on the tree the one before it ended in.
  auto base_tree = tree_of(dir, chain.base);
  if (!base_tree) return std::unexpected(base_tree.error());
  // Maps each original commit to its tree, so a commit's old parent can be compared with the tree
  // reached so far.
  std::map<std::string, std::string> tree_after = {{chain.base, *base_tree}};
  for (const auto& c : chain.details) tree_after[c.hash] = c.tree;
  std::string tree = *base_tree;
  std::vector<NewCommit> commits;
  for (const auto& hash : order) {
    const StretchCommit* c = detail(hash);
    const std::string& parent = c->parents.front();
    auto parent_tree = tree_after.find(parent);
    // Where the tree so far equals the one the commit was made on, its own tree is the result.
    // With A B C replayed as A C B, A takes this way, while C, made on B, normally needs the
    // merge.
    if (parent_tree != tree_after.end() && parent_tree->second == tree) {
      tree = c->tree;
    } else {
      auto merged = merge_tree_dry_run(dir, parent, tree, hash);
      if (!merged) return std::unexpected(merged.error());
      // Ends at the first commit that conflicts, since later ones would have no tree to build on.
      // The tip stays empty and nothing has been written.
      if (!merged->conflicts.empty()) return Replay{merged->conflicts, false, {}};
      tree = merged->tree;
    }
    commits.push_back(NewCommit{c, tree, nullptr, std::nullopt});
  }
  // The last entry of details is HEAD, so this tells whether the new order ends with the same
  // files.
  Replay replay{{}, tree == chain.details.back().tree, {}};
  if (write == ReplayWrite::no) return replay;
  auto tip = fast_import(dir, chain.base, commits);
  if (!tip) return std::unexpected(tip.error());
  replay.tip = *tip;
  return replay;
}

std::expected<std::string, std::string> write_commits(const std::string& dir, const std::string& parent,
                                                      const std::vector<Rebuilt>& commits) {
  std::vector<NewCommit> made;
  // Each commit brings its whole tree, so no file changes are passed; a missing message means that
  // of the commit it is modelled on.
  for (const auto& c : commits) made.push_back(NewCommit{c.like, c.tree, nullptr, c.message});
  return fast_import(dir, parent, made);
}

std::expected<RunResult, std::string> rewrite_branch(const HeadState& state, const std::string& tip,
                                                     const std::string& text) {
  auto new_tree = tree_of(state.root, tip);
  if (!new_tree) return std::unexpected(new_tree.error());
  auto old_tree = tree_of(state.root, state.head);
  if (!old_tree) return std::unexpected(old_tree.error());
  // Only the ref moves below, so the index and the work tree fit the new tip just when both trees
  // are equal. Uncommitted changes then stay as they are, with no need to set them aside.
  if (*new_tree != *old_tree) return std::unexpected("The result would not match your files, so nothing was changed");
  // The old HEAD makes git refuse when the branch moved since it was read.
  auto moved = run_git_env(state.root, {"update-ref", "-m", "Harborkit: rewrite", "refs/heads/" + state.branch, tip,
                                        state.head});
  if (!moved) return std::unexpected(moved.error());
  if (moved->code != 0) return std::unexpected(git_failure(*moved, "Git update-ref"));
  return done_result(text, short_hash(state.root, tip), undo_token(state, "keep", tip), std::nullopt);
}

}  // namespace hk::gitops
