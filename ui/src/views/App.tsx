// App: picks the view of this page's window by its label. Each window runs its own copy of
// the interface; the root element carries data-window, data-shell and data-os for the styles.
import { useLayoutEffect } from 'react';
import { osFromUserAgent } from '../rules/display';
import { pageWindow } from '../store/pageStore';
import { LauncherView } from './launcher/LauncherView';
import { MainShell } from './MainShell';
import { PageNotices } from './PageNotices';
import { PopoverView } from './popover/PopoverView';
import { UpdateGate } from './usage/UpdateGate';

export function App() {
  const bridge = pageWindow();
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.dataset.window = bridge.label;
    root.dataset.shell = bridge.kind === 'desktop' ? 'app' : 'browser';
    root.dataset.os = osFromUserAgent(navigator.userAgent);
  }, [bridge]);
  const view = bridge.label === 'popover' ? <PopoverView /> : bridge.label === 'launcher' ? <LauncherView /> : <UpdateGate><MainShell /></UpdateGate>;
  // Only the browser host sends notifications into the page; the desktop host has the system's.
  if (bridge.kind === 'desktop') return view;
  return (
    <>
      {view}
      <PageNotices />
    </>
  );
}
