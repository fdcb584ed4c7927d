// TicketPreview: the focused ticket of the picker, with its full details once they are read.
import { useEffect } from 'react';
import type { Ticket, TicketType } from '../../client/types';
import { previewMeta } from '../../rules/ticketPicker';
import { ticketAge } from '../../rules/tickets';
import { trackersStore } from '../../store/trackers';
import { useTicket, useTrackers } from '../hooks/useTrackers';
import type { TrackerStore } from '../../store/trackerStore';
import { pictureUrl } from '../../store/pageStore';
import { MarkdownView } from '../MarkdownView';

const TYPE_MARKS: Record<TicketType, string> = { bug: 'B', story: 'S', epic: 'E', task: 'T' };

export function TypeMark({ type }: { type: TicketType }) {
  return <span className="type-mark" data-type={type} aria-hidden="true">{TYPE_MARKS[type] ?? 'T'}</span>;
}

export interface TicketPreviewProps {
  ticket: Ticket;
  now: number;
  onCanvas: { title: string; show: () => void } | null;
  store?: TrackerStore;
}

export function TicketPreview({ ticket, now, onCanvas, store = trackersStore() }: TicketPreviewProps) {
  const entry = useTicket(ticket.account, ticket.key, store);
  const t = entry.value?.full ? entry.value : ticket;
  return (
    <article className="ticket-preview" aria-label={`${t.key} preview`}>
      <div className="row">
        <TypeMark type={t.type} />
        <span className="mono key">{t.key}</span>
        <span className="quiet small">{t.typeLabel}</span>
        <span className="status-chip">{t.status}</span>
        <span className="grow" />
        <span className="quiet small">{t.priority}</span>
      </div>
      <h3 className="preview-title">{t.title}</h3>
      <p className="quiet small">{previewMeta(t, ticketAge(t.updated, now))}</p>
      {onCanvas && (
        <p className="callout row">Already on the canvas: {onCanvas.title}<span className="grow" /><button type="button" className="mini" onClick={onCanvas.show}>Show</button></p>
      )}
      {t.full ? <TicketDetails ticket={t} now={now} store={store} /> : entry.error ? <p className="error-line small">{entry.error}</p> : <p className="quiet small">Reading the ticket…</p>}
    </article>
  );
}

function TicketDetails({ ticket: t, now, store }: { ticket: Ticket; now: number; store: TrackerStore }) {
  return (
    <div className="preview-details">
      <h4>{t.descLabel}</h4>
      {t.description.trim() ? <MarkdownView md={t.description} doc /> : <p className="quiet small">No description.</p>}
      {t.criteria.length > 0 && (
        <>
          <h4>Acceptance criteria</h4>
          <MarkdownView md={t.criteria.map((c) => `- [ ] ${c}`).join('\n')} doc />
        </>
      )}
      {t.images.length > 0 && (
        <>
          <h4>Attachments</h4>
          <div className="shots">{t.images.map((i) => <AttachmentShot key={i.url} store={store} account={t.account} url={i.url} name={i.name} />)}</div>
        </>
      )}
      {t.comments.length > 0 && (
        <>
          <h4>Comments</h4>
          {t.comments.map((c) => (
            <div key={c.id} className="preview-comment">
              <p className="small"><b>{c.who}</b> <span className="quiet">{ticketAge(c.at, now)}</span></p>
              <MarkdownView md={c.text} compact />
            </div>
          ))}
        </>
      )}
    </div>
  );
}

function AttachmentShot({ store, account, url, name }: { store: TrackerStore; account: string; url: string; name: string }) {
  useTrackers(store);
  useEffect(() => void store.picture(account, url), [store, account, url]);
  const entry = store.pictureEntry(account, url);
  return (
    <figure className="shot">
      {entry.value ? <img src={pictureUrl(entry.value) ?? ''} alt={name} /> : <span className="shot-mark" aria-label={entry.error ? `${name} could not be read` : `${name} is loading`}>{entry.error ? '!' : '…'}</span>}
      <figcaption className="small quiet">{name}</figcaption>
    </figure>
  );
}
