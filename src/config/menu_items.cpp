/*
 * Adds menu items and sets or removes their aliases in config.json. Both commands clean and check
 * their input first, then hand edit_config a change that finds its place in the document by a path
 * of indexes. Those paths come from the caller's view of the menu while the document may have
 * changed since, so each step is checked again inside the edit. After the edit and its reload the
 * new view is returned.
 */
#include "config/menu_items.h"

#include <fmt/format.h>

#include "config/config_writer.h"
#include "core/log.h"
#include "core/text.h"

namespace hk {
namespace {

constexpr const char* kAliasForm = "an alias can only have letters, digits and - _ .";

// Depth-first in document order; answers the title of the first item holding the alias.
std::optional<std::string> alias_owner(const std::vector<TrayItem>& items, std::vector<std::size_t>& at,
                                       const std::string& alias, const std::vector<std::size_t>& excluded) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    at.push_back(i);
    const TrayItem& item = items[i];
    // The whole path must match, so the excluded item's own sub-items are still searched. An empty
    // path excludes nothing.
    bool excluded_here = !excluded.empty() && at == excluded;
    // Aliases typed into the file by hand may have capitals or outer spaces, so the comparison
    // ignores both.
    if (item.alias && !excluded_here && ascii_iequals(trim(*item.alias), alias)) {
      return std::string(trim(item.title));
    }
    if (auto owner = alias_owner(item.items, at, alias, excluded)) return owner;
    at.pop_back();
  }
  return std::nullopt;
}

// A title as the log shows it: cut like every logged value, in double quotes, with quotes,
// backslashes and control characters escaped.
std::string log_quoted(std::string_view title) {
  // Cut before escaping, so the cut cannot fall inside an escape sequence.
  std::string text = log_value(title);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Returns the member as it stands when it exists, even if it is not an array, so callers check the
// type before using it.
Json* member_or_insert_array(Json& object, const char* key) {
  if (!find_member(object, key)) object[key] = Json::array();
  return &object[key];
}

}  // namespace

// A text of spaces only counts as no text.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// The outer failure is a refusal; a success that holds none means there is no alias. " Deploy-1 "
// becomes "deploy-1", and "my app" is refused for its inner space.
std::expected<std::optional<std::string>, std::string> normalize_alias(const std::optional<std::string>& alias) {
  auto t = trimmed_or_none(alias);
  if (!t) return std::optional<std::string>();
  if (auto refused = check_limit(kMenuAliasLimit, *t)) return std::unexpected(std::move(*refused));
  std::string lower = to_lower(*t);
  for (char c : lower) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    if (!ok) return std::unexpected(std::string(kAliasForm));
  }
  return std::optional<std::string>(lower);
}

// Expects an alias already normalized, since only the stored side is trimmed here. The excluded
// path names the item being edited, so that it does not clash with itself.
std::expected<void, std::string> check_alias(const std::optional<std::string>& alias,
                                             const std::vector<std::size_t>& excluded) {
  if (!alias) return {};
  std::vector<TrayItem> items;
  {
    auto state = lock_config();
    // Copied so that the lock is released before the search through the whole menu.
    items = state->config.items;
  }
  std::vector<std::size_t> at;
  if (auto owner = alias_owner(items, at, *alias, excluded)) {
    return std::unexpected(fmt::format("the alias {} is already used by {}", *alias, *owner));
  }
  return {};
}

// Every check on the item itself comes before edit_config, so a refused item leaves the file
// untouched. The parent path names the menu to append to, empty for the top level; a folder name
// wraps the item in a new menu there.
std::expected<TrayConfig, std::string> add_tray_item(TrayItem item, const std::vector<std::size_t>& parent,
                                                     const std::optional<std::string>& folder) {
  item.title = std::string(trim(item.title));
  auto alias = normalize_alias(item.alias);
  if (!alias) return std::unexpected(alias.error());
  item.alias = *alias;
  item.url = trimmed_or_none(item.url);
  item.command = trimmed_or_none(item.command);
  item.browser_name = trimmed_or_none(item.browser_name);
  // Sub-items that come with the item are dropped; it is added as a single entry.
  item.items.clear();
  if (item.title.empty()) return std::unexpected(std::string("give it a title"));
  if (auto refused = check_limit(kMenuTitleLimit, item.title)) return std::unexpected(std::move(*refused));
  if (item.type == "url") {
    if (!item.url) return std::unexpected(std::string("the link is empty"));
    // A link keeps no command, and a command below keeps no link or browser, so fields left over
    // from the other type are not written.
    item.command.reset();
  } else if (item.type == "command" || item.type == "script") {
    if (!item.command) return std::unexpected(std::string("the command is empty"));
    item.url.reset();
    item.browser_name.reset();
  } else {
    return std::unexpected(fmt::format("cannot add an item of type {}", item.type));
  }
  auto folder_name = trimmed_or_none(folder);
  if (auto refused = folder_name ? check_limit(kMenuFolderLimit, *folder_name) : std::nullopt) {
    return std::unexpected(std::move(*refused));
  }
  // An empty excluded path compares against every item, since the new one has no place yet.
  if (auto free = check_alias(item.alias, {}); !free) return std::unexpected(free.error());

  Json value = write_record(item);
  if (folder_name) {
    // With the folder "Work" the value becomes a menu titled Work whose items array holds just the
    // new item.
    Json menu = Json::object();
    menu["type"] = "menu";
    menu["title"] = *folder_name;
    menu["items"] = Json::array({std::move(value)});
    value = std::move(menu);
  }
  auto done = edit_config([&](Json& root) -> std::expected<void, std::string> {
    const std::string missing = "that folder is not in config.json any more";
    Json* list = member_or_insert_array(root, "items");
    // Each index goes one menu deeper. For the parent {2, 0} the list moves from the root's items
    // to those of the third entry, then to those of that menu's first entry, and the value is
    // appended there.
    for (std::size_t index : parent) {
      if (!list->is_array() || index >= list->size()) return std::unexpected(missing);
      Json& element = (*list)[index];
      const Json* type = find_member(element, "type");
      if (!element.is_object() || !type || *type != "menu") return std::unexpected(missing);
      // A menu may lack the key, because empty sub-menus are left out when the whole file is
      // written; it gets an empty array here.
      list = member_or_insert_array(element, "items");
    }
    if (!list->is_array()) return std::unexpected(missing);
    list->push_back(value);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  log_line(fmt::format("added {} ({}) to config.json{}", log_quoted(item.title), item.type,
                       folder_name ? " in a new folder " + log_quoted(*folder_name) : std::string()));
  // edit_config has already reloaded, so this view comes from the configuration after the edit.
  return get_tray_config();
}

// None or a blank alias removes the one the item has. The edit replaces the element as a whole, so
// a refusal on the way leaves the document unchanged.
std::expected<TrayConfig, std::string> set_item_alias(const std::vector<std::size_t>& path,
                                                      const std::optional<std::string>& alias) {
  auto normalized = normalize_alias(alias);
  if (!normalized) return std::unexpected(normalized.error());
  // Passing the item's own path lets the same alias be set again without a clash.
  if (auto free = check_alias(*normalized, path); !free) return std::unexpected(free.error());
  auto done = edit_config([&](Json& root) -> std::expected<void, std::string> {
    const std::string missing = "that item is not in config.json any more";
    // With an empty path the loop below would not run and element would stay null.
    if (path.empty()) return std::unexpected(missing);
    // The cast is sound because root itself is not const.
    Json* list = const_cast<Json*>(find_member(root, "items"));
    Json* element = nullptr;
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
      if (!list || !list->is_array() || path[depth] >= list->size()) return std::unexpected(missing);
      element = &(*list)[path[depth]];
      if (!element->is_object()) return std::unexpected(missing);
      // Skipped at the last step, where the target need not have items. A missing key gives null,
      // which the next round refuses.
      if (depth + 1 < path.size()) list = const_cast<Json*>(find_member(*element, "items"));
    }
    const Json* type = find_member(*element, "type");
    if (!type || !(*type == "command" || *type == "script" || *type == "url")) {
      return std::unexpected(std::string("only links and commands can have an alias"));
    }
    // Rebuild the members so that the alias sits right after the title and every other
    // key keeps its place (repeated keys included).
    Json rebuilt = Json::object();
    auto& members = rebuilt.get_ref<Json::object_t&>();
    bool placed = false;
    for (const auto& [key, value] : element->get_ref<const Json::object_t&>()) {
      // Drops every old alias, repeated ones too; when no new alias is given, this is what removes
      // it.
      if (key == "alias") continue;
      // The container's own emplace_back appends without looking for the key; the map's insertion
      // would drop a repeated one.
      members.Container::emplace_back(key, value);
      // Only the first title gets the alias after it, even if the key is repeated: type, title,
      // command becomes type, title, alias, command.
      if (key == "title" && !placed && *normalized) {
        members.Container::emplace_back("alias", **normalized);
        placed = true;
      }
    }
    // An item without a title gets its alias at the end.
    if (!placed && *normalized) members.Container::emplace_back("alias", **normalized);
    *element = std::move(rebuilt);
    return {};
  });
  if (!done) return std::unexpected(done.error());
  std::string indexes;
  for (std::size_t i = 0; i < path.size(); ++i) indexes += (i ? ", " : "") + std::to_string(path[i]);
  // Reads "alias deploy for item [1, 0]", or "alias removed for item [1, 0]" when there is none.
  log_line(fmt::format("alias {} for item [{}]", normalized->value_or("removed"), indexes));
  return get_tray_config();
}

}  // namespace hk
