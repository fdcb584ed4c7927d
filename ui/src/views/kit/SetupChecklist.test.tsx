import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Check, OverviewView } from '../../client/types';
import type { BoardStore } from '../../store/boardStore';
import { save } from '../../store/storage';
import { freshPage } from '../../test/page';
import { testBridge } from '../testBridge';
import { SetupChecklist } from './SetupChecklist';

const check = (id: string, state: Check['state'], optional = false): Check =>
  ({ id, title: `Title ${id}`, test: `test ${id}`, fix: `fix ${id}`, state, note: '', optional });

describe('the setup checklist', () => {
  it('offers the fix command only on a required item that is missing', () => {
    save('autoAnalyse', false);
    freshPage(testBridge('main', {}).bridge);
    const checks = [check('node', 'ok'), check('deps', 'missing'), check('watchman', 'missing', true), check('docker', 'warn'), check('env', '')];
    const view: OverviewView = {
      saved: { overview: '', setup: '', head: 'abc', made: 1, agent: 'claude', checked: 2, checks },
      head: 'abc', running: false, error: null, tries: 0, checking: false, checkError: null,
    };
    const board = { task: () => undefined } as unknown as BoardStore;
    const el = render(<SetupChecklist board={board} folder="/p" view={view} now={3} onTask={() => {}} />).container;
    const rows = [...el.querySelectorAll('.check')].map((r) => [r.getAttribute('data-state'), r.querySelector('code')?.textContent ?? '']);
    expect(rows).toEqual([
      ['ok', ''],
      ['missing', 'fix: fix deps'],
      ['warn', ''],
      ['warn', ''],
      ['unknown', 'test env'],
    ]);
  });
});
