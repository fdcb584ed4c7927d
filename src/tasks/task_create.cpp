/*
 * Turns a request from the canvas into a queued task in the store, with its notes, images and, if
 * asked, a git worktree. create_task_blocking checks the input, then takes the task lock twice:
 * briefly for an id and the config folder, and again to build and add the task. The git work of
 * make_worktree runs between the two holds, so the lock is not held while git runs. Whatever
 * depends on other tasks or notes is looked up in the second hold, because the store may have
 * changed meanwhile. Ticket link, save and start follow in that order, after the lock is released.
 */
#include "tasks/task_create.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"
#include "sessions/session_state.h"
#include "tasks/notes.h"
#include "tasks/run_start.h"
#include "tasks/task_store.h"
#include "tasks/tracker_hooks.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

// Dashes count towards this limit as well as letters and digits.
constexpr std::size_t kSlugChars = 32;

// Restricting this to ASCII is what makes the casts from char32_t to char in the slug and suffix
// lossless.
bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The trimmed project text without its trailing slashes ("/" itself becomes empty).
std::string clean_project(std::string_view project) {
  // " /a/b// " becomes "/a/b". The empty text left from "/" later fails the leading slash check,
  // so the root folder is refused as a project.
  std::string_view text = trim(project);
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// Where the project sits below the repository's top folder, as "a/b"; none when it is the top
// folder itself or not below it.
std::optional<std::string> relative_below(const std::string& root, const std::string& project) {
  // Comparing whole parts rather than text keeps "/a/bc" from counting as below "/a/b". With root
  // "/r" and project "/r/a/b" the answer is "a/b".
  auto root_parts = path_parts(root);
  auto parts = path_parts(project);
  if (root_parts.empty() || root_parts.size() >= parts.size()) return std::nullopt;
  if (!std::equal(root_parts.begin(), root_parts.end(), parts.begin())) return std::nullopt;
  std::string rel;
  for (std::size_t i = root_parts.size(); i < parts.size(); ++i) rel += (rel.empty() ? "" : "/") + parts[i];
  return rel;
}

// The matching folder inside the worktree for a project in a subfolder of its repository.
std::string worktree_cwd(const fs::path& folder, const std::string& root, const std::string& project) {
  // Git normally reports the top folder with symbolic links resolved, so the project's real path
  // is compared first. If /link points to /repo, the project /link/sub becomes /repo/sub and gives
  // "sub". The path as given is the second try, and when neither lies below the root the task
  // works at the top of the worktree.
  std::error_code ec;
  fs::path real = fs::canonical(project, ec);
  std::optional<std::string> rel = relative_below(root, ec ? project : real.string());
  if (!rel) rel = relative_below(root, project);
  fs::path cwd = folder;
  if (rel) {
    for (auto piece : split(*rel, '/')) {
      if (!piece.empty()) cwd /= std::string(piece);
    }
  }
  std::string text = cwd.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The folder is the top of the worktree, while cwd may lie deeper inside it. base is the branch
// checked out when the worktree was made, absent when there was none to name.
struct OwnWorktree {
  std::string folder, branch, cwd;
  std::optional<std::string> base;
};

// Answers a name for "git worktree add -b", which refuses a branch that already exists. A wanted
// "fix" stays "fix" when free and becomes "fix-c1237" when taken, with "c1237" as the suffix.
std::string choose_branch(const std::string& root, const std::optional<std::string>& asked, const std::string& slug,
                          const std::string& suffix) {
  const std::string fallback = fmt::format("harborkit/{}-{}", slug, suffix);
  if (!asked) return fallback;
  std::string name(trim(*asked));
  if (name.empty()) return fallback;
  // A name git would refuse falls back to our own without a word; the user sees the branch
  // on the card.
  if (!git_worktree(root, {"check-ref-format", "--branch", name})) return fallback;
  if (git_worktree(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + name})) {
    return fmt::format("{}-{}", name, suffix);
  }
  return name;
}

// Nothing is written to the task store here, so a failure at any step leaves no task behind.
std::expected<OwnWorktree, std::string> make_worktree(const std::string& project, const fs::path& config_dir,
                                                      const std::string& id, const std::string& title,
                                                      const std::optional<std::string>& asked_branch) {
  auto top = git_worktree(project, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(fmt::format("{} is not in a git repository, so it cannot get its own worktree", project));
  const std::string root(trim(*top));
  std::string repo_name = fs::path(root).filename().string();
  if (repo_name.empty()) repo_name = "project";
  const std::string suffix = worktree_suffix(id);
  const std::string slug = worktree_slug(title);
  OwnWorktree own;
  own.branch = choose_branch(root, asked_branch, slug, suffix);
  fs::path folder = config_dir / "worktrees" / repo_name / fmt::format("{}-{}", slug, suffix);
  std::error_code ec;
  // Only the parent folder is made; git creates the last one itself. The error code is tested
  // rather than the return value, which is also false when the folder already exists.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // On a detached head git answers the literal "HEAD", which is no branch, so base stays absent. A
  // failure here is not an error either.
  if (auto head = git_worktree(root, {"rev-parse", "--abbrev-ref", "HEAD"})) {
    std::string base(trim(*head));
    if (!base.empty() && base != "HEAD") own.base = base;
  }
  // The branch starts at the project's current commit, so uncommitted changes in the project are
  // not in the worktree.
  auto added = git_worktree(root, {"worktree", "add", "-b", own.branch, folder.string(), "HEAD"});
  if (!added) {
    std::string hint;
    if (added.error().find("Filename too long") != std::string::npos) {
      hint = ". Some paths in this repository are too long for Windows: `git config --global core.longpaths true` "
             "allows them";
    }
    return std::unexpected(fmt::format("git worktree add failed: {}{}", added.error(), hint));
  }
  own.folder = folder.string();
  own.cwd = worktree_cwd(folder, root, project);
  log_line(fmt::format("tasks: worktree {} on branch {}{}", own.folder, own.branch,
                       own.base ? ", from " + *own.base : std::string()));
  return own;
}

// An image the task may refer to: a regular file directly inside the notes folder.
bool kept_image(const std::string& path, const fs::path& notes_dir) {
  // Only the direct parent counts: an image in a subfolder of the notes folder is refused. An
  // error while looking at the file counts as not kept.
  fs::path parent = fs::path(path).parent_path();
  if (parent != notes_dir && path_parts(parent.string()) != path_parts(notes_dir.string())) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Carries the listed notes to the new task, by their order and then id. Answers how many went.
std::size_t carry_notes(TaskStore& store, const std::string& id, const NewTask& nt, std::int64_t now) {
  // Walking the store instead of the request drops unknown ids and takes a repeated id once. Ids
  // are collected rather than pointers because copying appends to store.notes, which can move its
  // elements.
  std::vector<std::pair<std::int64_t, std::string>> picked;
  for (const auto& note : store.notes) {
    if (std::find(nt.notes.begin(), nt.notes.end(), note.id) != nt.notes.end()) picked.emplace_back(note.order, note.id);
  }
  std::sort(picked.begin(), picked.end());
  // Numbers run on from this start: if it is 5, three carried notes get 5, 6 and 7.
  std::int64_t order = zuzo_note_order(store.notes, id);
  std::size_t carried = 0;
  for (const auto& [_, note_id] : picked) {
    auto it = std::find_if(store.notes.begin(), store.notes.end(), [&](const Note& n) { return n.id == note_id; });
    if (it == store.notes.end()) continue;
    if (nt.copy) {
      // Only copying grows the store, so only copying stops at kMaxNotes. The check comes before
      // the original is unticked, so a note that finds no room keeps its tick.
      if (store.notes.size() > kMaxNotes - 1) break;
      it->checked = false;
      // The copy must be complete before push_back, which can invalidate the iterator to the
      // original.
      Note copy{next_id(store, "n"), id, it->kind, it->md, true, false, now, order};
      store.notes.push_back(std::move(copy));
    } else {
      it->owner = id;
      it->order = order;
      it->checked = true;
      it->sent = false;
    }
    ++order;
    ++carried;
  }
  return carried;
}

// Asks for the starting order anew, since carry_notes may just have given the task notes. A seed
// with a refused text or another kind is skipped and uses up no order number.
std::size_t seed_notes(TaskStore& store, const std::string& id, const std::vector<Seed>& seeds, std::int64_t now) {
  std::int64_t order = zuzo_note_order(store.notes, id);
  std::size_t made = 0;
  for (const auto& seed : seeds) {
    if (store.notes.size() > kMaxNotes - 1) break;
    auto md = check_note_text(seed.md);
    if (!md || (seed.kind != "text" && seed.kind != "link" && seed.kind != "image")) continue;
    store.notes.push_back(Note{next_id(store, "n"), id, seed.kind, *md, true, false, now, order++});
    ++made;
  }
  return made;
}

}  // namespace

// "hk-abc123-7" ends in "c123-7", which gives "c1237".
std::string worktree_suffix(std::string_view id) {
  std::vector<char32_t> chars = utf8_decode(id);
  std::size_t from = chars.size() > 6 ? chars.size() - 6 : 0;
  std::string suffix;
  for (std::size_t i = from; i < chars.size(); ++i) {
    if (ascii_alnum(chars[i])) suffix += static_cast<char>(chars[i]);
  }
  return suffix;
}

// Each run of other characters becomes one dash, and leading ones vanish: "Fix: the Bug!" gives
// "fix-the-bug". Trailing dashes are cut after the limit is applied, so a slug can end up shorter
// than the limit.
std::string worktree_slug(std::string_view title) {
  std::string slug;
  std::size_t count = 0;
  for (char32_t c : utf8_decode(to_lower(title))) {
    if (count == kSlugChars) break;
    if (ascii_alnum(c)) {
      slug += static_cast<char>(c);
      ++count;
    } else if (!slug.empty() && !slug.ends_with('-')) {
      slug += '-';
      ++count;
    }
  }
  while (slug.ends_with('-')) slug.pop_back();
  return slug.empty() ? "task" : slug;
}

// A non-zero exit code is a failure, which lets choose_branch use git commands as yes or no
// questions. The output keeps its final line feed, so callers trim it.
std::expected<std::string, std::string> git_worktree(const std::string& folder, const std::vector<std::string>& args) {
  GitRunOptions options;
  options.label = "worktree";
  auto out = run_git_with(folder, args, options);
  if (!out) return std::unexpected(out.error());
  if (out->code != 0) return std::unexpected(out->err);
  return std::move(out->out);
}

// The text must not view an entry of the same list, because entries are moved while the comparison
// is still going on.
void remove_string(std::vector<std::string>& list, std::string_view text) {
  std::erase_if(list, [&](const std::string& s) { return s == text; });
}

std::expected<Task, std::string> create_task_blocking(const NewTask& nt, const Extra& extra) {
  const std::string prompt(trim(nt.prompt));
  if (prompt.empty()) return std::unexpected("Describe the task first");
  if (nt.agent != "claude" && nt.agent != "codex") return std::unexpected(fmt::format("Unknown agent {}", nt.agent));
  const std::string project = clean_project(nt.project);
  std::error_code ec;
  // A relative path would name a folder relative to wherever the application was started.
  if (!project.starts_with('/') || !fs::is_directory(project, ec)) {
    return std::unexpected(fmt::format("{} is not a folder", project));
  }

  std::string id;
  fs::path config_dir;
  {
    // The id is needed before the task exists, because the worktree's folder and branch are named
    // after it.
    auto store = lock_tasks();
    id = next_id(*store, "hk");
    config_dir = store->config_dir;
  }
  const std::string title = sessions::first_line(prompt, 80);

  std::optional<OwnWorktree> own;
  if (nt.worktree) {
    auto made = make_worktree(project, config_dir, id, title, extra.branch);
    if (!made) return std::unexpected(made.error());
    own = std::move(*made);
  }

  const std::int64_t now = now_ms();
  bool ready = false;
  {
    auto store = lock_tasks();
    Task task;
    task.id = id;
    task.project = project;
    task.cwd = own ? own->cwd : project;
    task.agent = nt.agent;
    task.prompt = prompt;
    task.title = title;
    task.plan_first = nt.plan_first;
    if (own) {
      task.worktree = own->folder;
      task.branch = own->branch;
      task.base = own->base;
    }
    // Unknown ids are dropped without an error. The new task is not in the list yet, so it cannot
    // wait for itself.
    for (const auto& dep : nt.deps) {
      if (std::any_of(store->tasks.begin(), store->tasks.end(), [&](const Task& t) { return t.id == dep; })) {
        task.deps.push_back(dep);
      }
    }
    // An unsuitable parent does not fail the creation; the task becomes a top-level one.
    if (nt.parent && !nt.parent->starts_with("folder:") && is_valid_owner(*nt.parent, store->tasks)) {
      task.parent = nt.parent;
    }
    const fs::path notes_dir = store->config_dir / "notes";
    for (const auto& image : nt.images) {
      if (kept_image(image, notes_dir)) task.images.push_back(image);
    }
    task.state = "queued";
    task.phase = nt.plan_first ? "plan" : "work";
    task.created = task.updated = now;
    task.hold = extra.hold;

    // Carried notes go before seeded ones, so the seeds are numbered after the carried notes are
    // in place.
    const std::size_t carried = carry_notes(*store, id, nt, now);
    const std::size_t seeded = seed_notes(*store, id, extra.seed, now);
    if (seeded > 0) log_line(fmt::format("tasks: {} got {} ticked notes from its ticket", id, seeded));

    std::string details = task.phase;
    if (own) details += ", own worktree";
    if (!task.deps.empty()) {
      std::string deps;
      for (const auto& dep : task.deps) deps += (deps.empty() ? "" : ", ") + dep;
      details += ", after " + deps;
    }
    if (task.parent) details += ", child of " + *task.parent;
    if (!task.images.empty()) details += fmt::format(", {} images", task.images.size());
    if (carried > 0) {
      details += fmt::format(", {} {} {}", carried, carried == 1 ? "note" : "notes", nt.copy ? "copied" : "moved");
    }
    log_line(fmt::format("tasks: created {} for {} in {} ({})", id, task.agent, task.cwd, details));

    // This has to be read before the task is moved into the store, which leaves its deps
    // unspecified.
    ready = deps_done(store->tasks, task.deps);
    store->tasks.push_back(std::move(task));
  }

  // A ticket without an account or key is not linked, nor is one when no link_picked hook is
  // installed.
  if (extra.ticket && !extra.ticket->account.empty() && !extra.ticket->key.empty()) {
    if (auto link = tracker_hooks().link_picked) link(id, *extra.ticket);
  }
  save_tasks();
  // A failed start does not fail the creation: the result is dropped and the caller gets the task
  // as the store has it by then.
  if (ready && !extra.hold) (void)start_run(id, std::nullopt);
  return get_task(id);
}

}  // namespace hk
