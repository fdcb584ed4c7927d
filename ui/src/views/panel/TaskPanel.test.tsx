import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { ChatView } from '../../client/types';
import { freshPage } from '../../test/page';
import { type Card, taskCard } from '../../rules/cards';
import { task } from '../../rules/testRecords';
import { testBoard } from '../../store/testBoard';
import { testBridge } from '../testBridge';
import { TaskPanel, type TaskTab } from './TaskPanel';

const NOW = Date.UTC(2026, 2, 3, 12);
const chat: ChatView = {
  cut: 0, partial: false,
  items: [
    { k: 'you', text: 'Fix the scan', at: NOW - 60_000, round: 1, state: '', out: '' },
    { k: 'agent', text: 'Looking at it', at: NOW - 50_000, round: 1, state: '', out: '' },
    { k: 'tool', text: 'Read scan.ts', at: NOW - 40_000, round: 1, state: 'run', out: '' },
    { k: 'agent', text: 'Almost done', at: NOW - 30_000, round: 1, state: '', out: '' },
  ],
};

function show(card: Card, tab: TaskTab, onSteer: (card: Card, text: string) => Promise<boolean> = async () => true) {
  const { store } = testBoard(NOW);
  return render(
    <TaskPanel board={store} card={card} now={NOW} tab={tab} openNote={null} ready={{}} narrow={false} onTab={() => undefined} onNote={() => undefined}
      onChild={() => undefined} onSelect={() => undefined} onSteer={onSteer} onAct={() => undefined} onHide={null} />,
  );
}

describe('TaskPanel', { timeout: 20_000 }, () => {
  beforeEach(() => {
    freshPage(testBridge('main', {
      session_chat: () => chat, list_editors: () => ({ current: null, found: [], missing: null }), canvas_shown: () => true,
    }).bridge);
  });

  it('gives a round card only Plan and Chat, and shows Plan when Changes is asked for', () => {
    const card = { ...taskCard(task({ state: 'done' }), null, NOW), round: { of: 'hk-1-1', at: 1, count: 2 } };
    show(card, 'changes');
    const tabs = within(screen.getByRole('navigation', { name: 'Task views' })).getAllByRole('button').map((b) => b.textContent);
    expect(tabs).toEqual(['Plan', 'Chat']);
    expect(screen.getByRole('button', { name: 'Plan' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('holds back the text being written while the card runs and names the tool under way', async () => {
    const card = { ...taskCard(task({ state: 'running', session: 's-1' }), null, NOW), transcript: '/t/s-1.jsonl', status: 'running' as const };
    show(card, 'chat');
    await screen.findByText('Fix the scan');
    expect(screen.queryByText('Almost done')).toBeNull();
    expect(screen.queryByText('Looking at it')).toBeNull();
    await waitFor(() => expect(screen.getByTitle('Claude is working').textContent).toContain('Read scan.ts'));
    expect(screen.getByRole('textbox', { name: 'Message the agent' }).getAttribute('placeholder')).toBe('Message Claude, it reads it at its next step');
  });

  it.each([
    ['sent', true, ''],
    ['refused', false, 'Also check the logs'],
  ])('empties the message box when the message was %s, and gives it back when not', async (_name, sent, left) => {
    const card = taskCard(task({ state: 'queued' }), null, NOW);
    const steered: string[] = [];
    show(card, 'chat', async (_card, text) => {
      steered.push(text);
      return sent;
    });
    const box = screen.getByRole('textbox', { name: 'Message the agent' }) as HTMLInputElement;
    fireEvent.change(box, { target: { value: ' Also check the logs ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(steered).toEqual(['Also check the logs']));
    await waitFor(() => expect(box.value).toBe(left));
  });
});
