// menuPage: the user's menu and the small windows that show it (the popover under the tray icon
// and the launcher): the page's menu store, running and adding items, editing the menu file, and
// showing or hiding those windows. Views call these and never hold the core client.
import { subscription } from '../client/core';
import { getClients } from '../client/index';
import type { TrayItem } from '../client/types';
import { type ConfigStore, createConfigStore } from './configStore';
import { type Fail, tried } from './errors';

const core = () => getClients().core;

/** A new store of the menu configuration, kept current by the core's change events. */
export const newConfigStore = (): ConfigStore => createConfigStore(core());

/** Runs the menu item at `path` (the item itself lets a web link open in a tab outside the desktop). */
export const runItem = (path: number[], item?: TrayItem) => core().runItem(path, item);
export const addItem = (item: TrayItem, parent: number[], folder: string | null) => core().addItem(item, parent, folder);
export const setAlias = (path: number[], alias: string | null) => core().setAlias(path, alias);
/** The menu configuration as the core has it now. */
export const getMenuConfig = () => core().getConfig();
/** Reads the menu file again; answers the new configuration. */
export const reloadMenu = () => core().reload();
export const importHarborkit2 = () => core().importHarborkit2();
export const openMenuFile = () => core().openConfig();
export const revealMenuFile = () => core().revealConfig();
export const quitApp = () => core().quit();

// The windows: a failure goes to the `fail` given (the popover's status line, or nowhere for a
// window that only hides itself).
export const showCanvas = (fail: Fail) => tried(fail, () => core().showCanvas());
/** Shows the main window with this task selected. */
export const focusTask = (id: string, fail: Fail) => tried(fail, () => core().focusTask(id));
export const hidePopover = (fail: Fail) => tried(fail, () => core().hidePopover());
export const hideLauncher = () => tried(() => undefined, () => core().hideLauncher());
/** Makes the launcher window as tall as its content. */
export const fitLauncher = (height: number) => core().fitLauncher(height);
/** The popover was shown; it hears no change events while hidden. */
export const onPopoverShown = (handler: () => void) => subscription(core().onPopoverShown(handler));
export const onLauncherShown = (handler: () => void) => subscription(core().onLauncherShown(handler));
