import { describe, expect, it } from 'vitest';
import type { ChatItem } from '../client/types';
import { ChatCache, chatEntries, chatTime, isLongMessage, pendingBubbles, toolUnderWay } from './chat';

const item = (k: ChatItem['k'], text: string, over: Partial<ChatItem> = {}): ChatItem => ({ k, text, at: 1000, round: 1, state: '', out: '', ...over });
const shape = (entries: ReturnType<typeof chatEntries>) => entries.map((e) => `${e.kind}:${e.text}`);

describe('chatEntries', () => {
  it('joins agent texts, drops the text before a tool call and skips info items', () => {
    const items = [item('you', 'Fix it'), item('agent', 'Looking'), item('tool', 'Read a.ts'), item('agent', 'Found it'),
      item('agent', 'Fixed'), item('info', 'compacted'), item('err', 'Boom')];
    expect(shape(chatEntries(items, 0, false, false))).toEqual(['you:Fix it', 'agent:Found it\n\nFixed', 'err:Boom']);
  });

  it('holds back the last agent text while the card runs, and shows it once the run ended', () => {
    const items = [item('you', 'Go'), item('agent', 'Almost there')];
    expect(shape(chatEntries(items, 0, false, true))).toEqual(['you:Go']);
    expect(shape(chatEntries(items, 0, false, false))).toEqual(['you:Go', 'agent:Almost there']);
  });

  it('ends the agent text at a round change and heads each round when there are several', () => {
    const items = [item('you', 'One', { at: 5 }), item('agent', 'A'), item('you', 'Two', { round: 2, at: 9 }), item('agent', 'B', { round: 2 })];
    const entries = chatEntries(items, 40, true, false);
    expect(shape(entries)).toEqual(['round:Prompt 1', 'you:One', 'agent:A', 'round:Prompt 2', 'you:Two', 'agent:B']);
    expect(entries[3].at).toBe(9);
    expect(entries.map((e) => e.key)).toEqual(['40', '41', '42', '43', '44', '45']);
    expect(shape(chatEntries(items, 0, false, false))).toEqual(['you:One', 'agent:A', 'you:Two', 'agent:B']);
  });

  it('keeps plans and questions with their state and answer', () => {
    const entries = chatEntries([item('plan', '1. Do', { state: 'ok' }), item('ask', 'Which?', { out: 'The red one' })], 0, false, false);
    expect(entries.map((e) => [e.kind, e.state, e.out])).toEqual([['plan', 'ok', ''], ['ask', '', 'The red one']]);
  });
});

describe('chat helpers', () => {
  it('writes the hour for today and the date otherwise', () => {
    const now = new Date(2026, 2, 3, 18, 0).getTime();
    expect(chatTime(new Date(2026, 2, 3, 9, 5).getTime(), now)).toBe('09:05');
    expect(chatTime(new Date(2026, 1, 27, 14, 30).getTime(), now)).toBe('Feb 27, 14:30');
  });

  it('folds messages over 900 characters or 14 lines', () => {
    expect(isLongMessage('x'.repeat(900))).toBe(false);
    expect(isLongMessage('x'.repeat(901))).toBe(true);
    expect(isLongMessage(Array(14).fill('l').join('\n'))).toBe(false);
    expect(isLongMessage(Array(15).fill('l').join('\n'))).toBe(true);
  });

  it('shows a read steering message once, as the transcript item', () => {
    const bubbles = pendingBubbles(['first', 'second', 'third'], 2, ['later'], new Set(['first']), 'Claude');
    expect(bubbles).toEqual([
      { text: 'second', note: 'Claude read it' },
      { text: 'third', note: 'Claude reads it at its next step' },
      { text: 'later', note: 'Claude gets it when this run ends' },
    ]);
  });

  it('names the running tool call, else the last one', () => {
    expect(toolUnderWay([item('tool', 'Bash ls', { state: 'run' }), item('tool', 'Read', { state: 'ok' })])).toBe('Bash ls');
    expect(toolUnderWay([item('tool', 'Read', { state: 'ok' }), item('tool', 'Edit', { state: 'ok' })])).toBe('Edit');
    expect(toolUnderWay([item('agent', 'hi')])).toBe('');
  });

  it('keeps the last six chats, the most recently stored last', () => {
    const cache = new ChatCache<number>();
    for (let i = 0; i < 7; i++) cache.put(`p${i}`, i);
    expect(cache.get('p0')).toBeUndefined();
    cache.put('p1', 11);
    cache.put('p7', 7);
    expect(cache.get('p1')).toBe(11);
    expect(cache.get('p2')).toBeUndefined();
  });
});
