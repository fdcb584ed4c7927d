/*
 * Binds the kit's and the overview's command names to small bodies that read the arguments, call
 * into hk::kit and turn the outcome into JSON or an error sentence. Bodies that depend on the home
 * folder call kit_place first and stop with its sentence when there is none. No state is kept
 * here, and the rules on which files may be touched live in the kit functions, so a new command
 * has to go through them rather than open a path itself.
 */
#include "kit/kit.h"

#include "core/commands.h"
#include "core/paths.h"
#include "kit/kit_files.h"
#include "kit/kit_scan.h"
#include "kit/kit_walk.h"
#include "kit/overview_runs.h"
#include "platform/host.h"

namespace hk {

namespace {

constexpr const char* kNoHome = "Your home folder could not be found.";

// The home folder and the project without its trailing "/", or the sentence to answer.
std::expected<std::pair<std::filesystem::path, std::string>, std::string> kit_place(const Args& a) {
  auto home = home_dir();
  if (!home) return std::unexpected(std::string(kNoHome));
  // Both paths lose their trailing slash because project_levels compares them as paths: "/home/u/"
  // has an extra empty part and would not equal "/home/u", so the climb would not stop at the home
  // folder.
  return std::pair{std::filesystem::path(kit::strip_trailing_slashes(home->string())),
                   kit::strip_trailing_slashes(a.text("project"))};
}

}  // namespace

void register_kit_commands() {
  set_command_body("list_skills", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    const auto& [home, project] = *place;
    // The scan has no error to return, so a mistyped project would look like a folder with nothing
    // of its own; this check turns it into a sentence.
    if (!kit::is_folder(project)) return std::unexpected(project + " is not a folder");
    return write_record(kit::list_skills_scan(project, home));
  });
  set_command_body("read_kit_file", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    return answer(kit::load_kit_file(place->second, place->first, a.text("path")));
  });
  set_command_body("write_kit_file", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    return answer(
        kit::write_kit_file(place->second, place->first, a.text("path"), a.text("text"), a.i64("modified")));
  });
  set_command_body("stat_kit_file", [](const Args& a) -> CommandResult {
    // No project or home is passed: the answer rests on the places that an earlier read or save in
    // this process remembered for the path.
    auto mtime = kit::stat_kit_file(a.text("path"));
    if (!mtime) return std::unexpected(mtime.error());
    return Json(*mtime);
  });
  set_command_body("reveal_kit_file", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    // The host is given the resolved path of a listed file, not the caller's text.
    auto path = kit::kit_file_to_reveal(place->second, place->first, a.text("path"));
    if (!path) return std::unexpected(path.error());
    if (auto shown = host().reveal_path(*path); !shown) return std::unexpected(shown.error());
    return Json(nullptr);
  });
  set_command_body("new_skill", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    auto path = kit::new_skill(a.text("project"), place->first, a.text("name"), a.opt_text("text"));
    if (!path) return std::unexpected(path.error());
    return Json(*path);
  });
  set_command_body("new_rule", [](const Args& a) -> CommandResult {
    auto place = kit_place(a);
    if (!place) return std::unexpected(place.error());
    auto path = kit::new_rule(a.text("project"), place->first, a.text("name"));
    if (!path) return std::unexpected(path.error());
    return Json(*path);
  });
  set_command_body("get_overview", [](const Args& a) -> CommandResult {
    return write_record(kit::load_overview_view(a.text("path")));
  });
  set_command_body("drop_idea", [](const Args& a) -> CommandResult {
    return write_record(kit::drop_idea(a.text("path"), a.text("name")));
  });
  set_command_body("make_overview", [](const Args& a) -> CommandResult {
    return answer(kit::make_overview_task(a.text("path"), a.text("agent")));
  });
  set_command_body("check_setup", [](const Args& a) -> CommandResult {
    return answer(kit::run_setup_checks(a.text("path")));
  });
  set_command_body("ensure_overviews", [](const Args& a) -> CommandResult {
    // Starting from an array makes an empty result come out as [] and not null.
    Json out = Json::array();
    for (auto& p : kit::ensure_overviews(a.texts("paths"))) out.push_back(std::move(p));
    return out;
  });
}

}  // namespace hk
