// menuPage: the user's menu and the small windows that show it (the popover under the tray icon
// and the launcher): the page's menu store, running and adding items, editing the menu file, and
// showing or hiding those windows. Views call these and never hold the core client.
import { subscription } from '../client/core';
import { getClients } from '../client/index';
import type { TrayConfig, TrayItem } from '../client/types';
import { type ConfigStore, createConfigStore } from './configStore';
import { type Fail, attempt, tried } from './errors';

const core = () => getClients().core;

/** A new store of the menu configuration, kept current by the core's change events. */
export const newConfigStore = (): ConfigStore => createConfigStore(core());

// Each deed hands the sentence of its failure to the `fail` given and answers undefined (or false).
/** Runs the menu item at `path` (the item itself lets a web link open in a tab outside the desktop). */
export const runItem = (path: number[], item: TrayItem | undefined, fail: Fail) => tried(fail, () => core().runItem(path, item));
/** Adds an item to the menu under `parent`; answers the new configuration. */
export const addItem = (item: TrayItem, parent: number[], folder: string | null, fail: Fail): Promise<TrayConfig | undefined> =>
  attempt(fail, () => core().addItem(item, parent, folder));
/** Gives the item at `path` an alias, or takes it away (null); answers the new configuration. */
export const setAlias = (path: number[], alias: string | null, fail: Fail): Promise<TrayConfig | undefined> => attempt(fail, () => core().setAlias(path, alias));
/** The menu configuration as the core has it now. */
export const getMenuConfig = (fail: Fail): Promise<TrayConfig | undefined> => attempt(fail, () => core().getConfig());
/** Reads the menu file again; answers the new configuration. */
export const reloadMenu = (fail: Fail): Promise<TrayConfig | undefined> => attempt(fail, () => core().reload());
/** Brings in the menu of Harborkit 2; answers the new configuration. */
export const importHarborkit2 = (fail: Fail): Promise<TrayConfig | undefined> => attempt(fail, () => core().importHarborkit2());
export const openMenuFile = (fail: Fail) => tried(fail, () => core().openConfig());
export const revealMenuFile = (fail: Fail) => tried(fail, () => core().revealConfig());
export const quitApp = (fail: Fail) => tried(fail, () => core().quit());

// The windows: a failure goes to the `fail` given (the popover's status line, or nowhere for a
// window that only hides itself).
export const showCanvas = (fail: Fail) => tried(fail, () => core().showCanvas());
/** Shows the main window with this task selected. */
export const focusTask = (id: string, fail: Fail) => tried(fail, () => core().focusTask(id));
export const hidePopover = (fail: Fail) => tried(fail, () => core().hidePopover());
export const hideLauncher = () => tried(() => undefined, () => core().hideLauncher());
/** Makes the launcher window as tall as its content. */
export const fitLauncher = (height: number) => tried(() => undefined, () => core().fitLauncher(height));
/** The popover was shown; it hears no change events while hidden. */
export const onPopoverShown = (handler: () => void) => subscription(core().onPopoverShown(handler));
export const onLauncherShown = (handler: () => void) => subscription(core().onLauncherShown(handler));
