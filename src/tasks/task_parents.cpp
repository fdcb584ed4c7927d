/*
 * Changes a task's parent and dependencies together while refusing links that would lead back to
 * it. A bad parent rejects the whole change, whereas a bad dependency is just left out. Checks and
 * assignment share one hold of the task lock, so the links cannot change in between; saving
 * follows after its release.
 */
#include "tasks/task_parents.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/time.h"
#include "tasks/notes.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

// The pointer goes into the vector, so it is good only while the vector is unchanged.
const Task* find_task(const std::vector<Task>& tasks, std::string_view id) {
  auto it = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == tasks.end() ? nullptr : &*it;
}

// Whether the parent may take the task: an existing task or a session of Claude Code or
// Codex, and not the task itself or anything below it. The walk up looks at no more cards
// than there are tasks, plus one, so a parent cycle in stored data ends it.
bool parent_allowed(const std::vector<Task>& tasks, const std::string& id, const std::string& parent) {
  if (parent.starts_with("folder:") || !is_valid_owner(parent, tasks)) return false;
  std::string current = parent;
  // If C hangs under B and B under A, moving A under C walks C, B, A and is refused. A session is
  // not a task, so the walk ends there and allows it.
  for (std::size_t seen = 0; seen <= tasks.size(); ++seen) {
    if (current == id) return false;
    const Task* above = find_task(tasks, current);
    if (!above || !above->parent) return true;
    current = *above->parent;
  }
  return true;
}

}  // namespace

// Each wanted id is searched depth first through the stored dependencies. If B waits for C and C
// for A, then A may not wait for B. Judging the ids one by one is enough, since a new cycle must
// leave the task through one of them.
std::vector<std::string> keep_acyclic_deps(const std::vector<Task>& tasks, std::string_view id,
                                           const std::vector<std::string>& requested) {
  std::unordered_map<std::string_view, const Task*> by_id;
  for (const auto& task : tasks) by_id.try_emplace(task.id, &task);
  std::vector<std::string> kept;
  for (const auto& wanted : requested) {
    if (!by_id.contains(wanted)) continue;
    std::vector<std::string_view> stack{wanted};
    std::unordered_set<std::string_view> visited;
    bool closes_cycle = false;
    while (!stack.empty()) {
      std::string_view current = stack.back();
      stack.pop_back();
      if (current == id) {
        closes_cycle = true;
        break;
      }
      // Skipping visited ids ends the search even when the stored data already holds a cycle.
      if (!visited.insert(current).second) continue;
      if (auto it = by_id.find(current); it != by_id.end()) {
        for (const auto& dep : it->second->deps) stack.push_back(dep);
      }
    }
    if (!closes_cycle) kept.push_back(wanted);
  }
  return kept;
}

CommandResult set_task_parent(const std::string& id, const std::optional<std::string>& parent,
                              const std::vector<std::string>& deps) {
  {
    auto store = lock_tasks();
    auto it = std::find_if(store->tasks.begin(), store->tasks.end(), [&](const Task& t) { return t.id == id; });
    if (it == store->tasks.end()) return std::unexpected("This task no longer exists");
    if (parent && !parent_allowed(store->tasks, id, *parent)) {
      return std::unexpected("It can't be a sub-task of that card");
    }
    // The given list replaces the old one, so an empty list clears the dependencies.
    std::vector<std::string> kept = keep_acyclic_deps(store->tasks, id, deps);
    std::string after;
    for (const auto& dep : kept) after += (after.empty() ? ", after " : ", ") + dep;
    log_line(fmt::format("tasks: {} is now {}{}", id, parent ? "a child of " + *parent : "a top-level task", after));
    it->parent = parent;
    it->deps = std::move(kept);
    it->updated = now_ms();
  }
  save_tasks();
  // The lock was released, so the task is looked up again and may be gone by now.
  auto task = get_task(id);
  if (!task) return std::unexpected(task.error());
  return task_json(*task);
}

}  // namespace hk
