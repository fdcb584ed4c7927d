import { act, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { WorktreeInfo } from '../../client/types';
import { freshPage } from '../../test/page';
import { taskCard } from '../../rules/cards';
import { task } from '../../rules/testRecords';
import { firePageEvent } from '../../store/pageEvents';
import { testBoard } from '../../store/testBoard';
import { testBridge } from '../testBridge';
import { WorktreeBox } from './WorktreeBox';

const NOW = Date.UTC(2026, 2, 3, 12);
const info = (ahead: number): WorktreeInfo => ({
  root: '/w/app', path: '/w/.worktrees/t1', branch: 'hk/t1', base: 'main', baseHead: 'b'.repeat(40), baseDirty: 0, exists: true, branchExists: true,
  ahead, behind: 0, dirty: 0, files: [], diff: '', clipped: false,
});


describe('WorktreeBox', () => {
  it('reads the worktree again when a git step fires the pending event', async () => {
    let ahead = 1;
    const t = testBridge('main', { worktree_info: () => info(ahead), canvas_shown: () => true, list_editors: () => ({ current: null, found: [], missing: null }) });
    freshPage(t.bridge);
    const card = { ...taskCard(task({ id: 't1', state: 'done', worktree: '/w/.worktrees/t1', branch: 'hk/t1' }), null, NOW) };
    render(<WorktreeBox board={testBoard(NOW).store} card={card} />);
    await waitFor(() => expect(t.count('worktree_info')).toBe(1));
    ahead = 3;
    act(() => firePageEvent('pending'));
    await waitFor(() => expect(t.count('worktree_info')).toBe(2));
    await waitFor(() => expect(screen.getAllByText(/3 commits/).length).toBeGreaterThan(0));
  });
});
