/*
 * Turns the compiled-in JSON text into one AppContext the first time app_context() is called, then
 * returns that same object on later calls. Text that does not parse is logged and ends the
 * process, so callers have no error to handle.
 */
#include "shell/app_context.h"

#include <cstdlib>

#include "core/log.h"

namespace hk {

extern const char* const kAppContextJson;

namespace {

AppContext build_context() {
  auto parsed = parse_json(kAppContextJson);
  if (!parsed) {
    log_line("the application context failed during creation: " + parsed.error());
    std::abort();
  }
  const Json& j = *parsed;
  AppContext ctx;
  ctx.product_name = j.at("productName").get<std::string>();
  ctx.version = j.at("version").get<std::string>();
  ctx.identifier = j.at("identifier").get<std::string>();
  // Label and title are required: at() throws when a key is absent. The other keys fall back only
  // when absent, so a window with just those two opens index.html at 800 by 600, resizable and
  // decorated.
  for (const auto& w : j.at("windows")) {
    WindowSpec definition;
    definition.label = w.at("label").get<std::string>();
    definition.title = w.at("title").get<std::string>();
    definition.url = w.value("url", "index.html");
    definition.width = w.value("width", 800.0);
    definition.height = w.value("height", 600.0);
    definition.min_width = w.value("minWidth", 0.0);
    definition.min_height = w.value("minHeight", 0.0);
    definition.resizable = w.value("resizable", true);
    definition.decorations = w.value("decorations", true);
    definition.transparent = w.value("transparent", false);
    definition.always_on_top = w.value("alwaysOnTop", false);
    definition.skip_taskbar = w.value("skipTaskbar", false);
    ctx.windows.push_back(definition);
  }
  const Json& updater = j.at("updater");
  for (const auto& e : updater.at("endpoints")) ctx.update_endpoints.push_back(e.get<std::string>());
  ctx.update_pubkey = updater.value("pubkey", "");
  return ctx;
}

}  // namespace

const AppContext& app_context() {
  // A local static is initialised once even when several threads arrive together; the others wait
  // for it.
  static const AppContext ctx = build_context();
  return ctx;
}

}  // namespace hk
