// useGitEvents: what the git view hears while it is shown: the refresh ticker, the page's
// "pending" events and focus (each reads the repository again unless a drag is in flight), the
// marks a card's "Commit" leaves (open that card's lines), and the ask box's height, which the
// window's toasts rise above so they never cover what the user types there.
import { type RefObject, useEffect } from 'react';
import { groupId } from '../../rules/commitGraph';
import { onPageEvent, takeLeftEvent } from '../../store/pageEvents';
import { useRefreshTicker } from '../hooks/useRefreshTicker';
import type { GitPage } from './useGitPage';

export function useGitEvents(g: GitPage, rootEl: RefObject<HTMLDivElement | null>) {
  const { git, page, board, p } = g;
  const { all, reloads, middle } = g.view;
  const [tick] = useRefreshTicker(20_000, ['pending'], true);
  useEffect(() => {
    if (tick === null || page.get().drag) return;
    void git.load(all);
  }, [git, page, all, tick, reloads]);

  useEffect(() => onPageEvent<string>('git-commit', (id) => {
    takeLeftEvent('git-commit', id);
    const card = id ? board.task(id) : undefined;
    page.openGroup(`own:${card?.transcript ?? ''}`);
  }), [board, page]);
  const pending = g.repo.pending;
  useEffect(() => {
    if (!pending) return;
    const own = p.task ?? '';
    if (p.task && takeLeftEvent('git-commit', own)) {
      const card = board.task(own);
      const id = `own:${card?.transcript ?? ''}`;
      if (pending.groups.some((x) => groupId(x) === id)) page.openGroup(id);
    } else if (pending.groups.some((x) => x.owner === null) && takeLeftEvent('git-commit', '')) page.openGroup('own:');
  }, [pending]); // eslint-disable-line react-hooks/exhaustive-deps

  const loaded = g.repo.tree !== null;
  useEffect(() => {
    const el = rootEl.current;
    const shell = el?.closest<HTMLElement>('.main-shell');
    if (!el || !shell || typeof ResizeObserver === 'undefined') return;
    const place = () => {
      const ask = el.querySelector('.gv-ask');
      const room = ask ? shell.getBoundingClientRect().bottom - ask.getBoundingClientRect().top : 0;
      shell.style.setProperty('--toast-room', `${Math.ceil(room) + 10}px`);
    };
    const ro = new ResizeObserver(place);
    ro.observe(el);
    const ask = el.querySelector('.gv-ask');
    if (ask) ro.observe(ask);
    place();
    return () => {
      ro.disconnect();
      shell.style.removeProperty('--toast-room');
    };
  }, [loaded, middle]); // eslint-disable-line react-hooks/exhaustive-deps
}
