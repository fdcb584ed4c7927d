// config.h: the configuration subsystem, config.json and everything that edits it.
//
// Offers the records of config.json with their defaults (records.h) and their strict reader
// (config_reader.h); the writers, the text form and the edit path that changes one value
// and keeps everything else (config_writer.h); the process-wide configuration behind
// lock_config, reload_config with its hooks and the TrayConfig view (config_state.h); the
// older product's finder and importer (old_config.h); the setters and flag readers of the
// menu and the settings (settings.h); the menu-item edits (menu_items.h); prepare_config and
// the 1.5 s watcher (prepare.h). register_config_commands installs the command bodies and the "TrayItem"
// record reader.
#pragma once

#include "config/config_reader.h"
#include "config/config_state.h"
#include "config/config_writer.h"
#include "config/menu_items.h"
#include "config/old_config.h"
#include "config/prepare.h"
#include "config/records.h"
#include "config/settings.h"

namespace hk {

/// Installs the bodies of the configuration commands and the "TrayItem" record reader.
void register_config_commands();

}  // namespace hk
