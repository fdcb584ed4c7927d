import { describe, expect, it } from 'vitest';
import { slideKeys } from './onboarding';
import { highlightOf, keptSteps, type Measured, movedEnough, placeTip, tourSteps } from './tour';

const box = (left: number, top: number, width: number, height: number): Measured => ({ rect: { left, top, width, height, right: left + width, bottom: top + height }, hidden: false });

describe('tour rules', () => {
  it('keeps the steps whose anchors measure and whose needs match', () => {
    const page: Record<string, Measured> = {
      '[data-tour="projects"]': box(100, 10, 120, 30),
      '[data-tour="empty"]': box(300, 100, 400, 300),
      '[data-tour="git"]': box(900, 10, 40, 30),
      '[data-tour="settings"]': box(2000, 10, 30, 30), // off screen
      '[data-tour="usage"]': box(800, 10, 3, 30), // too small
      '[data-tour="canvas"]': box(300, 100, 400, 300),
      '[data-tour="project"]': { ...box(10, 60, 280, 600), hidden: true },
    };
    const steps = tourSteps('linux', slideKeys(null, 'linux'));
    const kept = keptSteps(steps, (s) => page[s] ?? null, () => false, 1440, 900).map((s) => s.id);
    // No canvas card, so the canvas step gives way to the empty one.
    expect(kept).toEqual(['projects', 'empty', 'git', 'end']);
    const busy = keptSteps(steps, (s) => page[s] ?? null, (sel) => sel === '.node', 1440, 900).map((s) => s.id);
    expect(busy).toContain('canvas');
  });

  it('promises in the browser host only what it has: the Codex meter and the tab', () => {
    const text = (keys: ReturnType<typeof slideKeys>, id: string) => tourSteps('linux', keys).find((s) => s.id === id)!.text.map((p) => p.text).join('');
    const desktop = slideKeys(null, 'linux');
    const browser = slideKeys(null, 'linux', true);
    expect(text(desktop, 'usage')).toMatch(/^How much of your Claude and Codex limits/);
    expect(text(browser, 'usage')).toBe('How much of your Codex limits you have used and when they reset. Click it to pick which limit shows. The Claude meter needs the desktop app.');
    expect(text(desktop, 'end')).toContain('opens the launcher from any app');
    expect(text(browser, 'end')).toBe("This browser tab is Harborkit: closing it doesn't quit, and the address Harborkit printed at start opens it again. The tray icon, the launcher and the global keys need the desktop app.");
  });

  it('grows the highlight by 6 pixels and keeps it 4 pixels inside the window', () => {
    expect(highlightOf(box(100, 50, 200, 40), 1000, 800)).toEqual({ left: 94, top: 44, width: 212, height: 52 });
    expect(highlightOf(box(0, 0, 1000, 800), 1000, 800)).toEqual({ left: 4, top: 4, width: 992, height: 792 });
    expect(highlightOf(box(-50, 10, 40, 40), 1000, 800)).toBeNull();
  });

  it('places the tip below, above, beside or centred', () => {
    const W = 1000, H = 800, w = 300, h = 120;
    expect(placeTip(null, w, h, W, H)).toEqual({ x: 350, y: 340 });
    expect(placeTip({ left: 100, top: 50, width: 100, height: 40 }, w, h, W, H)).toEqual({ x: 12, y: 102 });
    // Near the bottom it goes above.
    expect(placeTip({ left: 400, top: 700, width: 100, height: 60 }, w, h, W, H)).toEqual({ x: 300, y: 568 });
    // Tall highlight on the left: to its right.
    expect(placeTip({ left: 4, top: 4, width: 300, height: 792 }, w, h, W, H)).toEqual({ x: 316, y: 340 });
    // Tall highlight on the right: to its left.
    expect(placeTip({ left: 600, top: 4, width: 396, height: 792 }, w, h, W, H)).toEqual({ x: 288, y: 340 });
    // Fills the window: inside, just below its top.
    expect(placeTip({ left: 4, top: 4, width: 992, height: 792 }, w, h, W, H)).toEqual({ x: 350, y: 28 });
  });

  it('takes a new measurement only when it moved half a pixel', () => {
    expect(movedEnough({ x: 1, y: 1 }, { x: 1.4, y: 1 })).toBe(false);
    expect(movedEnough({ x: 1, y: 1 }, { x: 1.5, y: 1 })).toBe(true);
    expect(movedEnough(null, { x: 1 })).toBe(true);
  });
});
