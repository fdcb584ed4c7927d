import { describe, expect, it } from 'vitest';
import { session, task } from '../rules/testRecords';
import { connectAlerts } from './boardAlerts';
import { memoryStorage, sessionsView, tasksView, testBoard } from './testBoard';

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);

function fakeWindow(focused: { now: boolean }) {
  const handlers = new Set<(e: StorageEvent) => void>();
  return {
    win: {
      document: { hasFocus: () => focused.now },
      addEventListener: (_: string, h: (e: StorageEvent) => void) => handlers.add(h),
      removeEventListener: (_: string, h: (e: StorageEvent) => void) => handlers.delete(h),
    } as unknown as Window,
    storageEvent: (key: string) => handlers.forEach((h) => h({ key } as StorageEvent)),
    handlers,
  };
}

describe('board alerts in the main window', () => {
  it('sends the needs-you count as the badge when it or the setting changes', () => {
    const storage = memoryStorage();
    const b = testBoard(NOW, storage);
    const sent: [string, unknown[]][] = [];
    const core = { desktopNotify: async (...a: unknown[]) => void sent.push(['notify', a]), setTrayBadge: async (...a: unknown[]) => void sent.push(['badge', a]) };
    const w = fakeWindow({ now: true });
    const alerts = connectAlerts(b.store, { core, os: 'linux', win: w.win, storage });
    b.store.setTasks(tasksView(1, [task({ id: 't1', state: 'plan' }), task({ id: 't2', state: 'failed' }), task({ id: 't3', state: 'running' })]));
    b.store.load(sessionsView(1, [session({ updated: NOW })]));
    storage.data.set('harborkit.alerts', JSON.stringify({ badge: false }));
    w.storageEvent('harborkit.alerts');
    storage.data.set('harborkit.alerts', JSON.stringify({ badge: false, notify: true }));
    w.storageEvent('harborkit.alerts');
    expect(sent).toEqual([['badge', [0]], ['badge', [2]], ['badge', [0]]]);
    alerts.stop();
    expect(w.handlers.size).toBe(0);
  });

  it('counts on Windows whatever the setting, and notifies only in the background with notify on', () => {
    const storage = memoryStorage();
    storage.data.set('harborkit.alerts', JSON.stringify({ badge: false, notify: false }));
    const b = testBoard(NOW, storage);
    const sent: [string, unknown[]][] = [];
    const core = { desktopNotify: async (...a: unknown[]) => void sent.push(['notify', a]), setTrayBadge: async (...a: unknown[]) => void sent.push(['badge', a]) };
    const focused = { now: false };
    connectAlerts(b.store, { core, os: 'windows', win: fakeWindow(focused).win, storage });
    b.store.setTasks(tasksView(1, [task({ id: 't1', state: 'plan' })]));
    b.store.alert('Plan ready', 'T · app', 't1');
    storage.data.set('harborkit.alerts', '{}');
    focused.now = true;
    b.store.alert('Plan ready', 'T · app', 't1');
    focused.now = false;
    b.store.alert('Claude finished', 'T · app', 't1');
    expect(sent).toEqual([['badge', [0]], ['badge', [1]], ['notify', ['Claude finished', 'T · app']]]);
  });
});
