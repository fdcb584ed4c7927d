/*
 * Resolves an editor value, either a desktop-file id or an absolute .desktop path, to an installed
 * application and starts it on a folder and a file. Data flows from the value to a .desktop file,
 * through the checks in usable_application, to an EditorEntry; opening parses that file again,
 * expands its Exec line into one or more argument vectors and launches them in turn. Listing and
 * picking use the same resolution, so an editor they offer has passed the checks that opening
 * makes. The only shared state read directly is the configuration, under its lock in
 * configured_editor.
 */
#include "programs/editors.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "config/config_state.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/host.h"
#include "programs/git_runner.h"
#include "programs/launch.h"
#include "programs/shell_path.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

// Desktop-file ids of the native packages first, then Flatpak and Snap ones. Editors that
// exist only on macOS (Nova, BBEdit, TextMate, CotEditor, Xcode, MacVim) have no row.
const KnownEditor kKnownEditors[] = {
    {"VS Code", {"code.desktop", "com.visualstudio.code.desktop", "code_code.desktop"}},
    {"Cursor", {"cursor.desktop", "co.anysphere.cursor.desktop"}},
    {"Zed", {"dev.zed.Zed.desktop", "zed.desktop"}},
    {"Devin", {"windsurf.desktop"}},
    {"Antigravity", {"antigravity.desktop"}},
    {"Kiro", {"kiro.desktop"}},
    {"Trae", {"trae.desktop"}},
    {"Void", {"void.desktop"}},
    {"Qoder", {"qoder.desktop"}},
    {"CodeBuddy", {"codebuddy.desktop"}},
    {"Positron", {"positron.desktop"}},
    {"VS Code Insiders", {"code-insiders.desktop", "com.visualstudio.code.insiders.desktop"}},
    {"VSCodium", {"codium.desktop", "com.vscodium.codium.desktop"}},
    {"Zed Preview", {"dev.zed.Zed-Preview.desktop"}},
    {"Sublime Text", {"sublime_text.desktop", "com.sublimetext.three.desktop"}},
    {"IntelliJ IDEA", {"jetbrains-idea.desktop", "com.jetbrains.IntelliJ-IDEA-Ultimate.desktop"}},
    {"IntelliJ IDEA CE", {"jetbrains-idea-ce.desktop", "com.jetbrains.IntelliJ-IDEA-Community.desktop"}},
    {"WebStorm", {"jetbrains-webstorm.desktop", "com.jetbrains.WebStorm.desktop"}},
    {"PyCharm", {"jetbrains-pycharm.desktop", "com.jetbrains.PyCharm-Professional.desktop"}},
    {"PyCharm CE", {"jetbrains-pycharm-ce.desktop", "com.jetbrains.PyCharm-Community.desktop"}},
    {"GoLand", {"jetbrains-goland.desktop", "com.jetbrains.GoLand.desktop"}},
    {"PhpStorm", {"jetbrains-phpstorm.desktop", "com.jetbrains.PhpStorm.desktop"}},
    {"RubyMine", {"jetbrains-rubymine.desktop", "com.jetbrains.RubyMine.desktop"}},
    {"CLion", {"jetbrains-clion.desktop", "com.jetbrains.CLion.desktop"}},
    {"Rider", {"jetbrains-rider.desktop", "com.jetbrains.Rider.desktop"}},
    {"RustRover", {"jetbrains-rustrover.desktop", "com.jetbrains.RustRover.desktop"}},
    {"Android Studio", {"android-studio.desktop", "jetbrains-studio.desktop", "com.google.AndroidStudio.desktop"}},
    {"Neovide", {"neovide.desktop"}},
    {"Emacs", {"emacs.desktop", "org.gnu.emacs.desktop"}},
};

// Every lookup here names this group, so a key of the same name elsewhere in the file, such as the
// Exec of a desktop action, is not picked up.
constexpr std::string_view kDesktopGroup = "Desktop Entry";

// stat follows symbolic links, so a link to a .desktop file counts, while a dangling link or a
// folder does not.
bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the desktop would offer this entry as an application that can be started.
std::expected<DesktopEntry, std::string> usable_application(const fs::path& file) {
  auto entry = read_desktop_entry(file);
  if (!entry) return std::unexpected(entry.error());
  // A missing Type becomes "" and is refused like a wrong one.
  if (entry->get(kDesktopGroup, "Type").value_or("") != "Application") {
    return std::unexpected(std::string("It is not an application."));
  }
  if (entry->get(kDesktopGroup, "Hidden").value_or("") == "true") {
    return std::unexpected(std::string("It is hidden."));
  }
  // Blank and missing Exec values are both refused here. editor_commands relies on that and reads
  // Exec without testing it.
  auto exec = entry->get(kDesktopGroup, "Exec");
  if (!exec || trim(*exec).empty()) return std::unexpected(std::string("It has no Exec line."));
  // An absolute TryExec is tested as it stands and any other is searched for in app_path_text().
  // An empty one counts as absent.
  if (auto try_exec = entry->get(kDesktopGroup, "TryExec"); try_exec && !try_exec->empty()) {
    bool found = try_exec->front() == '/' ? is_executable(*try_exec)
                                          : find_in_path(*try_exec, app_path_text()).has_value();
    if (!found) return std::unexpected("Its program " + *try_exec + " is not installed.");
  }
  return entry;
}

// The .desktop file of an id: the first data folder that has a file of that name decides,
// so a user's own copy (even a hidden one) overrides the system's.
std::optional<fs::path> desktop_file_for_id(const std::string& id) {
  // The id is joined to a folder below, so a "/" would let "../x.desktop" reach outside
  // "applications". A NUL byte would end the path early once it is handed to stat as a C string.
  if (id.empty() || id.find('/') != std::string::npos || id.find('\0') != std::string::npos) return std::nullopt;
  if (!id.ends_with(".desktop")) return std::nullopt;
  for (const auto& dir : xdg_data_dirs()) {
    fs::path file = dir / "applications" / id;
    if (is_regular(file)) return file;
  }
  return std::nullopt;
}

// Names are tried from best to worst: the table's name for the id, the entry's own Name, the file
// name without its extension, then the whole path. A value that is a path matches no table id, so
// "/opt/x.desktop" starts at Name and falls back to "x".
std::string shown_name(const std::string& value, const DesktopEntry& entry, const fs::path& path) {
  if (auto known = known_editor_by_bundle_id(value)) return *known;
  if (auto name = entry.get(kDesktopGroup, "Name"); name && !trim(*name).empty()) return std::string(trim(*name));
  std::string stem = path.stem().string();
  return stem.empty() ? path.string() : stem;
}

// Stops at one character, so "/" stays "/" while "/opt/x.desktop//" becomes "/opt/x.desktop".
std::string without_trailing_slashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// One argument vector per start: a file code that takes one path (%f, %u) starts the
// editor once per path, as the desktop does; a list code (%F, %U) takes them all at once.
std::expected<std::vector<std::vector<std::string>>, std::string> editor_commands(
    const DesktopEntry& entry, const std::vector<fs::path>& paths) {
  // The dereference needs an entry that passed usable_application, which guarantees an Exec key.
  std::string exec = *entry.get(kDesktopGroup, "Exec");
  // These words serve only to find out which file codes occur; expand_exec gets the unsplit text
  // and splits it again.
  auto words = split_exec(exec);
  if (!words) return std::unexpected(words.error());
  bool list = false, single = false;
  for (const auto& w : *words) {
    if (w.find("%F") != std::string::npos || w.find("%U") != std::string::npos) list = true;
    if (w.find("%f") != std::string::npos || w.find("%u") != std::string::npos) single = true;
  }
  // Expands the whole Exec line for one set of paths. It may run several times, and it refers to
  // exec and entry by reference, so it must not outlive this call.
  auto expand = [&](const std::vector<fs::path>& given) {
    return expand_exec(exec, [&](char code) -> std::optional<std::vector<std::string>> {
      std::vector<std::string> values;
      switch (code) {
        // Both spellings return all given paths. The difference between %f and %F is made further
        // down, by how many paths are passed in at once.
        case 'f':
        case 'F':
          for (const auto& p : given) values.push_back(p.string());
          return values;
        case 'u':
        case 'U':
          for (const auto& p : given) values.push_back(file_uri(p));
          return values;
        case 'i':
          // %i turns into two words, "--icon" and the icon's name. Without an icon the empty list
          // makes the word disappear.
          if (auto icon = entry.get(kDesktopGroup, "Icon"); icon && !icon->empty()) return std::vector<std::string>{"--icon", *icon};
          return values;
        case 'c':
          return std::vector<std::string>{entry.get(kDesktopGroup, "Name").value_or("")};
        case 'k':
          return std::vector<std::string>{entry.file.string()};
        // Nothing means an unknown code, as opposed to an empty list, which means a known code
        // without values.
        default:
          return std::nullopt;
      }
    });
  };
  std::vector<std::vector<std::string>> commands;
  // With /p and /p/a.c, "ed %f" gives two vectors, {ed, /p} and {ed, /p/a.c}, whereas "ed %F"
  // gives the single {ed, /p, /p/a.c}. A list code anywhere in the line wins over a single one,
  // because it can already take all the paths in one start.
  if (single && !list && paths.size() > 1) {
    for (const auto& p : paths) {
      auto argv = expand({p});
      if (!argv) return std::unexpected(argv.error());
      commands.push_back(std::move(*argv));
    }
    return commands;
  }
  auto argv = expand(paths);
  if (!argv) return std::unexpected(argv.error());
  commands.push_back(std::move(*argv));
  return commands;
}

// Table order is the order of preference. An id whose entry is unusable does not end the search:
// if code.desktop is hidden, the row's next id is tried, then the next row.
std::optional<EditorEntry> first_known_editor() {
  for (const auto& row : known_editors()) {
    for (auto id : row.ids) {
      if (auto entry = app_for_bundle_id(std::string(id))) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace

// The span points at an array with static storage, so callers may keep it.
std::span<const KnownEditor> known_editors() { return kKnownEditors; }

Json editor_entry_json(const EditorEntry& entry) {
  Json j = Json::object();
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["path"] = entry.path;
  return j;
}

// All three keys are written each time; an absent current or missing becomes null instead of being
// left out.
Json editor_list_json(const EditorList& list) {
  Json j = Json::object();
  j["current"] = list.current ? editor_entry_json(*list.current) : Json(nullptr);
  Json found = Json::array();
  for (const auto& e : list.found) found.push_back(editor_entry_json(e));
  j["found"] = std::move(found);
  j["missing"] = list.missing ? Json(*list.missing) : Json(nullptr);
  return j;
}

// Looks only at the table, never at the disk, which is why editor_name can still name an editor
// that has been removed.
std::optional<std::string> known_editor_by_bundle_id(std::string_view id) {
  for (const auto& row : kKnownEditors) {
    for (auto candidate : row.ids) {
      if (candidate == id) return std::string(row.name);
    }
  }
  return std::nullopt;
}

// A leading "/" decides between path and id. Every reason for being unusable ends as plain nothing
// here; editor_desktop_entry is the call that keeps the reason.
std::optional<EditorEntry> app_for_bundle_id(const std::string& value) {
  fs::path file;
  if (value.starts_with("/")) {
    std::string path = without_trailing_slashes(value);
    if (fs::path(path).extension() != ".desktop" || !is_regular(path)) return std::nullopt;
    file = path;
  } else {
    auto found = desktop_file_for_id(value);
    if (!found) return std::nullopt;
    file = *found;
  }
  auto entry = usable_application(file);
  if (!entry) return std::nullopt;
  // The id keeps the value exactly as given, so it can be resolved again, while path holds the
  // file that was found. Comparisons between editors use path, since an id and a full path can
  // lead to the same file.
  return EditorEntry{value, shown_name(value, *entry, file), utf8_lossy(file.string())};
}

// Reads no file, so it also works for a missing editor: "/opt/x.desktop" gives "x", and an id the
// table lacks is returned unchanged.
std::string editor_name(const std::string& value) {
  if (auto known = known_editor_by_bundle_id(value)) return *known;
  if (value.starts_with("/")) {
    std::string stem = fs::path(without_trailing_slashes(value)).stem().string();
    return stem.empty() ? value : stem;
  }
  return value;
}

// Parses and checks the file anew, because EditorEntry carries only its path and the file may have
// changed since it was resolved.
std::expected<DesktopEntry, std::string> editor_desktop_entry(const EditorEntry& entry) {
  return usable_application(entry.path);
}

// A configured editor that cannot be resolved is an error and is not replaced by another one; the
// table is consulted only when nothing is configured.
std::expected<void, std::string> open_in_editor(const std::optional<std::string>& configured, const fs::path& folder,
                                                const std::optional<fs::path>& file) {
  std::optional<EditorEntry> entry;
  if (configured) {
    entry = app_for_bundle_id(*configured);
    if (!entry) {
      return std::unexpected(editor_name(*configured) +
                             " is not installed any more. Pick another editor in Settings › Code editor");
    }
  } else {
    entry = first_known_editor();
    if (!entry) return std::unexpected(std::string("No code editor found. Pick one in Settings › Code editor"));
  }
  log_line("editor: open " + (file ? file->string() : folder.string()) + " in " + entry->name);
  auto desktop = editor_desktop_entry(*entry);
  if (!desktop) return std::unexpected(entry->name + " did not open: " + desktop.error());
  // The folder comes first on purpose: a code inside a longer word takes only the first value, and
  // with one start per path the folder is opened before the file.
  std::vector<fs::path> paths{folder};
  if (file) paths.push_back(*file);
  auto commands = editor_commands(*desktop, paths);
  if (!commands) return std::unexpected(entry->name + " did not open: " + commands.error());
  for (auto& argv : *commands) {
    // An Exec made only of codes without values, such as "%i" with no Icon, expands to no words at
    // all and leaves no program to start.
    if (argv.empty()) return std::unexpected(entry->name + " did not open: its Exec line is empty.");
    ProcessOptions options;
    options.argv = std::move(argv);
    // The entry's Path key is the working directory for the program; when it is absent or empty,
    // cwd keeps its default.
    if (auto dir = desktop->get(kDesktopGroup, "Path"); dir && !dir->empty()) options.cwd = *dir;
    log_process(options, "editor");
    auto launched = launch_program(options);
    // The first failed start ends the loop with an error. Programs started for earlier paths keep
    // running.
    if (launched) continue;
    const auto& error = launched.error();
    return std::unexpected(entry->name + " did not open: " + (error.started ? error.err_text : error.spawn.text));
  }
  return {};
}

// The array is static so that the returned span stays valid after the call.
std::span<const std::string_view> known_text_editors() {
  static constexpr std::array<std::string_view, 8> kEditors{"gnome-text-editor", "gedit",    "kate",    "mousepad",
                                                            "xed",               "pluma",    "featherpad", "kwrite"};
  return kEditors;
}

// Unlike open_in_editor, a failure of the configured editor is only logged here, and the search
// goes on with the plain text editors. The file's parent serves as the folder to open.
std::expected<void, std::string> open_in_text_editor(const fs::path& file) {
  if (auto configured = configured_editor()) {
    auto opened = open_in_editor(configured, file.parent_path(), file);
    if (opened) return {};
    log_line("editor: " + opened.error());
  }
  const std::string path_value = app_path_text();
  for (auto name : known_text_editors()) {
    auto program = find_in_path(std::string(name), path_value);
    // A program that is absent is passed over silently; one that is found but fails to launch is
    // logged, and the next name gets its turn.
    if (!program) continue;
    ProcessOptions options;
    options.argv = {program->string(), file.string()};
    log_process(options, "editor");
    auto launched = launch_program(options);
    if (launched) return {};
    const auto& error = launched.error();
    log_line("editor: " + std::string(name) + " did not open: " + (error.started ? error.err_text : error.spawn.text));
  }
  return std::unexpected("No program here opens " + file.filename().string() + ". It is at " + file.string() + ".");
}

// Gives nothing when no configuration state exists, and that test must come before lock_config. An
// unset value and one of blanks only are treated alike, so callers need to handle just one "not
// configured" case.
std::optional<std::string> configured_editor() {
  if (!has_config_state()) return std::nullopt;
  std::optional<std::string> value;
  {
    // The value is copied inside this block so that the lock is held only for the copy.
    auto state = lock_config();
    value = state->config.editor_app;
  }
  if (!value) return std::nullopt;
  auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::expected<void, std::string> open_in_editor(const fs::path& folder, const std::optional<fs::path>& file) {
  return open_in_editor(configured_editor(), folder, file);
}

// Each table row adds at most one entry, for its first usable id, so an editor installed under two
// packagings is listed once.
EditorList list_editors_blocking(const std::optional<std::string>& configured) {
  EditorList list;
  for (const auto& row : kKnownEditors) {
    for (auto id : row.ids) {
      if (auto entry = app_for_bundle_id(std::string(id))) {
        list.found.push_back(std::move(*entry));
        break;
      }
    }
  }
  // The front of the list is the editor first_known_editor would choose, because both walk the
  // table in the same order.
  if (!configured) {
    if (!list.found.empty()) list.current = list.found.front();
    return list;
  }
  auto entry = app_for_bundle_id(*configured);
  // With a configured editor that is gone, current stays empty and missing names it; the editors
  // that were found are still returned.
  if (!entry) {
    list.missing = editor_name(*configured);
    return list;
  }
  list.current = *entry;
  bool listed = false;
  // Compared by file and not by id: a configured "/usr/share/applications/code.desktop" is the
  // same editor as a listed "code.desktop" found there. A configured editor outside the list is
  // appended, so current is always among found.
  for (const auto& f : list.found) listed = listed || f.path == entry->path;
  if (!listed) list.found.push_back(*entry);
  return list;
}

// There are three outcomes: an error, an empty optional when nothing usable was chosen, and the
// value to store as the editor setting.
std::expected<std::optional<std::string>, std::string> pick_editor_blocking() {
  if (auto can = host().dialogs_available(); !can) return std::unexpected(can.error());
  auto chosen = host().pick_file("Pick the app that opens your code", "/usr/share/applications", "Apps", {"desktop"});
  if (!chosen || !chosen->is_absolute()) return std::optional<std::string>();
  std::string path = without_trailing_slashes(utf8_lossy(chosen->string()));
  // Prefers an id to the chosen path, as an id is looked up through the data folders again at each
  // use. Only the first usable id of a row is compared, the same one list_editors_blocking lists;
  // a file belonging to a later id is returned as a path.
  for (const auto& row : kKnownEditors) {
    for (auto id : row.ids) {
      auto entry = app_for_bundle_id(std::string(id));
      if (!entry) continue;
      if (entry->path == path) return std::optional<std::string>(std::string(id));
      break;
    }
  }
  // A path that matched no row must still pass the checks for a usable application before it is
  // returned.
  if (!app_for_bundle_id(path)) return std::unexpected(path + " is not an app");
  return std::optional<std::string>(path);
}

}  // namespace hk
