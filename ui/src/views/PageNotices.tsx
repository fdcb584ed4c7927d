// PageNotices: notifications the browser host shows inside the page, where a desktop host
// would show a system notification (a failed save, a shortcut that does not work). Each stays
// until the user closes it; the newest comes last and is read out by screen readers.
import { useEffect, useState } from 'react';
import type { PageNotification } from '../client/types';
import { onPageNotification } from '../store/pageStore';
import '../styles/notices.css';

interface Shown extends PageNotification { key: number }

// More than this many at once is a flood; the oldest go first.
const MAX_SHOWN = 4;

export function PageNotices() {
  const [shown, setShown] = useState<Shown[]>([]);
  useEffect(() => {
    let next = 1;
    return onPageNotification((note) => {
        const title = typeof note?.title === 'string' ? note.title : '';
        const body = typeof note?.body === 'string' ? note.body : '';
        setShown((list) => [...list, { title, body, key: next++ }].slice(-MAX_SHOWN));
    });
  }, []);
  if (shown.length === 0) return null;
  return (
    <div className="page-notices" role="status" aria-live="polite" data-testid="page-notices">
      {shown.map((n) => (
        <div className="glass page-notice" key={n.key}>
          <div className="page-notice-text">
            {n.title && <strong>{n.title}</strong>}
            {n.body && <p>{n.body}</p>}
          </div>
          <button type="button" className="page-notice-close" aria-label={`Close “${n.title || n.body}”`}
            onClick={() => setShown((list) => list.filter((x) => x.key !== n.key))}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
