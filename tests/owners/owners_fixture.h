// owners_fixture.h: real repositories with agent sessions for the change-ownership tests.
//
// A GitRepo with one commit, and sessions registered the way the sessions watcher publishes
// them, each with a transcript file the test writes in the agents' own line formats (Claude
// Code edit results, Codex patch calls). The registry and the edit cache start empty.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "owners/line_attribution.h"
#include "owners/transcript_edits.h"
#include "support/git_repo.h"
#include "sessions/registry.h"

namespace hk::testing {

/// "2025-03-01T10:00:{ss}Z" for a second of the test's minute, as epoch milliseconds too.
inline std::string stamp(int second) {
  return "2025-03-01T10:" + std::string(second / 60 < 10 ? "0" : "") + std::to_string(second / 60) + ":" +
         std::string(second % 60 < 10 ? "0" : "") + std::to_string(second % 60) + "Z";
}
inline constexpr std::int64_t kMinuteStart = 1740823200000;  // 2025-03-01T10:00:00Z
inline std::int64_t stamp_ms(int second) { return kMinuteStart + second * 1000LL; }

/// A Claude Code edit result: one hunk of "+"/"-"/" " lines.
inline std::string claude_edit(const std::string& file, const std::vector<std::string>& lines, int second) {
  Json hunk{{"oldStart", 1}, {"lines", lines}};
  return Json{{"type", "user"}, {"timestamp", stamp(second)},
              {"toolUseResult", {{"filePath", file}, {"structuredPatch", Json::array({hunk})}}}}
             .dump() +
         "\n";
}
/// A Claude Code created-file result.
inline std::string claude_create(const std::string& file, const std::string& content, int second) {
  return Json{{"type", "user"}, {"timestamp", stamp(second)},
              {"toolUseResult",
               {{"type", "create"}, {"filePath", file}, {"content", content}, {"structuredPatch", Json::array()}}}}
             .dump() +
         "\n";
}
/// A Codex patch call as the rollout records it.
inline std::string codex_patch(const std::string& patch, int second) {
  return Json{{"timestamp", stamp(second)},
              {"type", "response_item"},
              {"payload", {{"type", "custom_tool_call"}, {"name", "apply_patch"}, {"input", patch}}}}
             .dump() +
         "\n";
}

struct OwnersRepo : GitRepo {
  std::filesystem::path transcripts = home.root() / "transcripts";

  OwnersRepo() {
    sessions::reset_sessions_registry();
    owners::reset_transcript_edit_cache();
    std::filesystem::create_directories(transcripts);
    write("a.txt", numbered_lines(1, 20));
    commit_all("first");
  }
  ~OwnersRepo() {
    sessions::reset_sessions_registry();
    owners::reset_transcript_edit_cache();
  }

  /// Registers a session working in the repository whose transcript holds the lines; returns
  /// its owner key (the transcript path).
  std::string session(const std::string& name, sessions::AgentKind agent, const std::string& lines,
                      std::vector<std::int64_t> rounds = {}, std::uint32_t cut = 0,
                      const std::string& cwd = "") const {
    auto path = transcripts / (name + ".jsonl");
    write_text(path, lines);
    auto registry = sessions::sessions_registry();
    sessions::PublishedSession published{path.string(), cwd.empty() ? dir.string() : cwd, agent, 0,
                                         name + " title", std::move(rounds), cut,
                                         std::make_shared<const std::string>("{}")};
    registry->sessions[name] = std::move(published);
    return path.string();
  }
  std::string claude(const std::string& name, const std::string& lines) const {
    return session(name, sessions::AgentKind::Claude, lines);
  }
  std::string codex(const std::string& name, const std::string& lines) const {
    return session(name, sessions::AgentKind::Codex, lines);
  }
  std::string file(const std::string& rel) const { return (dir / rel).string(); }

  owners::AttributedLines attribute() const {
    auto lines = owners::lines_by_owner(path(), owners::sessions_edits_for_repo(path()));
    EXPECT_TRUE(lines) << lines.error();
    return lines ? std::move(*lines) : owners::AttributedLines{};
  }
};

/// The group of an owner (none: the unclaimed lines), or null.
inline const owners::OwnerGroup* group_of(const owners::AttributedLines& lines,
                                          const std::optional<std::string>& owner) {
  for (const auto& g : lines.view.groups) {
    if (g.owner == owner) return &g;
  }
  return nullptr;
}

}  // namespace hk::testing
