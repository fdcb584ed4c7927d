// guides.ts: the main window's overlays (the settings window, the welcome slides and the tour)
// as one small store, so the top bar, the footer, the toasts and the guides can open each
// other without the shell threading callbacks through every part.
export interface Overlays {
  /** The settings window's section to open at; null while it is closed ('' opens General). */
  settings: string | null;
  /** Where the welcome slides open; null while they are closed. */
  onboarding: 'start' | 'connect' | null;
  tour: boolean;
}

export function createOverlays() {
  let state: Overlays = { settings: null, onboarding: null, tour: false };
  const listeners = new Set<() => void>();
  const set = (next: Partial<Overlays>) => {
    state = { ...state, ...next };
    for (const fn of [...listeners]) fn();
  };
  return {
    get: () => state,
    subscribe(fn: () => void) {
      listeners.add(fn);
      return () => void listeners.delete(fn);
    },
    openSettings: (focus = '') => set({ settings: focus, onboarding: null, tour: false }),
    closeSettings: () => set({ settings: null }),
    openOnboarding: (at: 'start' | 'connect') => set({ settings: null, onboarding: at, tour: false }),
    closeOnboarding: () => set({ onboarding: null }),
    startTour: () => set({ settings: null, onboarding: null, tour: true }),
    endTour: () => set({ tour: false }),
  };
}

export type OverlayStore = ReturnType<typeof createOverlays>;

let shared: OverlayStore | null = null;

/** The page's one overlay store. */
export function pageOverlays(): OverlayStore {
  shared ??= createOverlays();
  return shared;
}
