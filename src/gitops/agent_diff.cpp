#include "gitops/agent_diff.h"

#include <initializer_list>
#include <optional>

#include "core/text.h"
#include "programs/git_runner.h"

namespace hk::gitops {
namespace {

// One read-only diff run: its output (no more than keep bytes of it when keep is given), or
// git's error sentence as git_output words it.
std::expected<std::string, std::string> diff_output(const std::string& root, std::vector<std::string> args,
                                                    std::optional<std::size_t> keep) {
  GitRunOptions options{{{"GIT_OPTIONAL_LOCKS", "0"}}, Pathspecs::patterns, "changes", keep, true};
  auto run = run_git_with(root, args, options);
  if (!run) return std::unexpected(run.error());
  if (run->code == 0) return std::move(run->out);
  if (!run->err.empty()) return std::unexpected(std::move(run->err));
  return std::unexpected(std::string("git diff failed"));
}

// "diff", the range's options, the fixed options, the extra ones, then the revisions.
std::vector<std::string> diff_args(const DiffRange& range, std::initializer_list<std::string_view> extra) {
  std::vector<std::string> args{"diff"};
  args.insert(args.end(), range.options.begin(), range.options.end());
  args.insert(args.end(), {"--no-color", "--no-ext-diff"});
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), range.revisions.begin(), range.revisions.end());
  return args;
}

}  // namespace

std::expected<PromptDiff, std::string> prompt_diff(const std::string& root, const DiffRange& range,
                                                   std::size_t max_bytes) {
  // One byte past the budget is enough to know that the diff was cut.
  const std::size_t keep = max_bytes + 1;
  auto code_args = diff_args(range, {});
  code_args.insert(code_args.end(), {"--", "."});
  code_args.insert(code_args.end(), kLeftOutOfCodeDiff.begin(), kLeftOutOfCodeDiff.end());
  auto code = diff_output(root, code_args, keep);
  if (!code) return std::unexpected(code.error());

  PromptDiff diff{std::move(*code), false};
  if (diff.text.size() < keep) {
    auto docs_args = diff_args(range, {});
    docs_args.push_back("--");
    docs_args.insert(docs_args.end(), kDocsDiff.begin(), kDocsDiff.end());
    auto docs = diff_output(root, docs_args, keep - diff.text.size());
    if (!docs) return std::unexpected(docs.error());
    diff.text += *docs;
  }
  diff.cut = cut_utf8(diff.text, max_bytes);
  return diff;
}

std::expected<std::string, std::string> prompt_stat(const std::string& root, const DiffRange& range) {
  return diff_output(root, diff_args(range, {"--stat=120"}), std::nullopt);
}

std::string agent_program_name(std::string_view agent) { return agent == "codex" ? "codex" : "claude"; }

}  // namespace hk::gitops
