// guides.ts: the main window's overlays (the settings window, the welcome slides and the tour)
// as one small store, so the top bar, the footer, the toasts and the guides can open each
// other without the shell threading callbacks through every part.
import { createStore } from '../store/createStore';
import { pageStore } from '../store/pageStores';

export interface Overlays {
  /** The settings window's section to open at; null while it is closed ('' opens General). */
  settings: string | null;
  /** Where the welcome slides open; null while they are closed. */
  onboarding: 'start' | 'connect' | null;
  tour: boolean;
}

export function createOverlays() {
  return createStore<Overlays, OverlayActions>({ settings: null, onboarding: null, tour: false }, (cell) => {
    const set = (next: Partial<Overlays>) => cell.update((state) => ({ ...state, ...next }));
    return {
      openSettings: (focus = '') => set({ settings: focus, onboarding: null, tour: false }),
      closeSettings: () => set({ settings: null }),
      openOnboarding: (at: 'start' | 'connect') => set({ settings: null, onboarding: at, tour: false }),
      closeOnboarding: () => set({ onboarding: null }),
      startTour: () => set({ settings: null, onboarding: null, tour: true }),
      endTour: () => set({ tour: false }),
    };
  });
}

interface OverlayActions {
  openSettings(focus?: string): void;
  closeSettings(): void;
  openOnboarding(at: 'start' | 'connect'): void;
  closeOnboarding(): void;
  startTour(): void;
  endTour(): void;
}

export type OverlayStore = ReturnType<typeof createOverlays>;

/** The page's one overlay store. */
export const overlaysStore = pageStore(createOverlays);
