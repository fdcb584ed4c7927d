// createStore: the one shape every store of the interface has. A store is its state, a way to
// hear that the state changed, and the actions that change it; nothing else reads or writes the
// state, so a view that draws `get()` after a notice always draws what the actions made.
//
// The state is replaced, never edited in place, so `get()` answers the same value until the next
// change and React's external-store hook can compare snapshots by identity. A store that keeps
// its data outside the state (a cache of many keys) keeps a revision number as its state and
// bumps it on every change.

export interface Store<S> {
  /** The current state; the same value until the next change. */
  get(): S;
  /** Hears every change; answers the call that stops hearing. */
  subscribe(listener: () => void): () => void;
}

/** What a store's actions get to read and change its state. */
export interface StoreCell<S> {
  get(): S;
  /** Replaces the state and tells every listener (no notice when the value is the same). */
  set(next: S): void;
  /** Replaces the state with what `change` makes of it. */
  update(change: (state: S) => S): void;
}

/** What a store does when its first listener comes and its last one goes (events, timers). */
export interface StoreLife {
  onFirstListener?(): void;
  onLastListener?(): void;
}

/**
 * A store of `initial` with the actions `makeActions` builds over its cell. Without actions it
 * answers the cell itself, for a module that keeps it private and offers its own actions.
 */
export function createStore<S>(initial: S): Store<S> & StoreCell<S>;
export function createStore<S, A extends object>(initial: S, makeActions: (cell: StoreCell<S>) => A, life?: StoreLife): Store<S> & A;
export function createStore<S, A extends object>(
  initial: S,
  makeActions?: (cell: StoreCell<S>) => A,
  life: StoreLife = {},
): Store<S> & (A | StoreCell<S>) {
  let state = initial;
  const listeners = new Set<() => void>();
  const get = () => state;
  const set = (next: S) => {
    if (Object.is(next, state)) return;
    state = next;
    // A copy, so a listener that unsubscribes (or subscribes) while hearing does not skip another.
    for (const listener of [...listeners]) listener();
  };
  const cell: StoreCell<S> = { get, set, update: (change) => set(change(state)) };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    if (listeners.size === 1) life.onFirstListener?.();
    return () => {
      if (!listeners.delete(listener)) return;
      if (listeners.size === 0) life.onLastListener?.();
    };
  };
  return Object.assign(makeActions ? makeActions(cell) : { ...cell }, { get, subscribe });
}

/** A revision counter as a store: for stores whose data sits outside the state, in a cache. */
export function createRevision() {
  return createStore(0, (cell) => ({
    /** Tells every listener that the data behind the store changed. */
    bump: () => cell.set(cell.get() + 1),
  }));
}
