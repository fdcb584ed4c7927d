import { describe, expect, it } from 'vitest';
import { createRevision, createStore } from './createStore';

describe('createStore', () => {
  it('tells each listener once per change, never for the same value, and stops when asked', () => {
    const store = createStore(1, (cell) => ({ to: (n: number) => cell.set(n) }));
    const heard: number[] = [];
    const stop = store.subscribe(() => heard.push(store.get()));
    store.to(2);
    store.to(2);
    store.to(3);
    stop();
    store.to(4);
    expect(heard).toEqual([2, 3]);
  });

  it('starts with its first listener and stops with its last', () => {
    const life: string[] = [];
    const store = createStore(0, () => ({}), { onFirstListener: () => life.push('first'), onLastListener: () => life.push('last') });
    const a = store.subscribe(() => undefined);
    const b = store.subscribe(() => undefined);
    a();
    a();
    b();
    expect(life).toEqual(['first', 'last']);
  });

  it('lets a listener that leaves while hearing not cost another its notice', () => {
    const store = createRevision();
    const heard: string[] = [];
    const stopA = store.subscribe(() => { heard.push('a'); stopA(); });
    store.subscribe(() => heard.push('b'));
    store.bump();
    store.bump();
    expect(heard).toEqual(['a', 'b', 'b']);
  });
});
