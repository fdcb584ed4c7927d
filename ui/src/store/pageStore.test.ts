import { describe, expect, it } from 'vitest';
import { freshPage } from '../test/page';
import { testBridge } from '../views/testBridge';
import { stageFiles } from './gitPage';
import { addItem } from './menuPage';
import { onFocusTask, openSession, openUrl, pictureUrl, unheard } from './pageStore';
import { worktreeInfo } from './panelData';

describe('page deeds', () => {
  it('ask the bridge the page has now, not the one it had when first used', async () => {
    const first = testBridge('main', { open_session: () => null });
    freshPage(first.bridge);
    await openSession('/w/shop', 'claude', null, 'editor', '/w/shop/a.ts', unheard);
    const second = testBridge('main', { open_session: () => null, git_stage: () => null, add_tray_item: () => ({}), worktree_info: () => ({}) });
    freshPage(second.bridge);
    await openSession('/w/shop', 'codex', 's1', 'terminal', null, unheard);
    await stageFiles('/w/shop', ['a.ts'], true, unheard);
    await addItem({ type: 'url', title: 'Docs', url: 'https://docs.example.org' }, [], null, unheard);
    await worktreeInfo('t1', unheard);
    expect(first.calls.map((c) => c.cmd)).toEqual(['open_session']);
    expect(second.calls.map((c) => c.cmd)).toEqual(['open_session', 'git_stage', 'add_tray_item', 'worktree_info']);
    expect(second.calls[1].args).toMatchObject({ cwd: '/w/shop', paths: ['a.ts'], on: true });
  });

  it('opens only web addresses', () => {
    const page = testBridge('main', { run_once: () => null });
    freshPage(page.bridge);
    openUrl('file:///etc/passwd');
    openUrl('javascript:alert(1)');
    openUrl('https://example.org/a');
    expect(page.calls.map((c) => c.cmd)).toEqual(['run_once']);
  });

  it.each([
    ['/home/me/shot.png', '/home/me/shot.png'],
    ['C:\\Users\\me\\shot.png', 'C:\\Users\\me\\shot.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['https://example.org/shot.png', null],
    ['shot.png', null],
  ])('gives the picture %j the source %j', (path, src) => {
    freshPage(testBridge('main', {}).bridge);
    expect(pictureUrl(path)).toBe(src);
  });

  it('stops hearing an event once the view stops', () => {
    const page = testBridge('main', {});
    freshPage(page.bridge);
    const heard: string[] = [];
    const stop = onFocusTask((id) => heard.push(id));
    return new Promise<void>((done) => setTimeout(() => {
      page.emit('canvas://focus-task', 't1');
      stop();
      page.emit('canvas://focus-task', 't2');
      expect(heard).toEqual(['t1']);
      done();
    }, 0));
  });
});
