// MarkdownView: draws agent, note and plan markdown as React elements, never as HTML.
import type { MouseEvent, ReactNode } from 'react';
import { type Inline, type MarkdownBlock, compactBlocks, isWebAddress, markdownBlocks, markdownInline } from '../rules/markdown';
import { openFile, openUrl, pictureUrl } from '../store/pageStore';

export { openUrl };

export interface MarkdownProps {
  md: string;
  compact?: boolean;
  doc?: boolean;
  onToggle?: (index: number) => void;
  root?: string | null;
  onError?: (text: string) => void;
}

function stop(event: MouseEvent) {
  event.preventDefault();
  event.stopPropagation();
}

function InlineView({ parts, root, onError }: { parts: Inline[]; root: string | null; onError?: (text: string) => void }): ReactNode {
  return parts.map((part, i) => {
    switch (part.k) {
      case 'text':
        return part.text;
      case 'code':
        return <code key={i}>{part.text}</code>;
      case 'em':
        return <em key={i}>{part.text}</em>;
      case 'bold':
        return <strong key={i}><InlineView parts={part.children} root={root} onError={onError} /></strong>;
      case 'strike':
        return <s key={i}><InlineView parts={part.children} root={root} onError={onError} /></s>;
      case 'img': {
        const src = pictureUrl(part.path);
        return src ? <img key={i} className="md-img" src={src} alt={part.alt} /> : part.alt;
      }
      case 'url':
        return <a key={i} href={part.href} title={part.href} onClick={(e) => { stop(e); openUrl(part.href); }}>{part.href}</a>;
      case 'link':
        return (
          <a key={i} href={isWebAddress(part.href) ? part.href : undefined} title={part.href} onClick={(e) => { stop(e); openUrl(part.href); }}>
            <InlineView parts={part.children} root={root} onError={onError} />
          </a>
        );
      case 'file':
        return (
          <a key={i} className="file" title={`Open ${part.path}`} onClick={(e) => {
            stop(e);
            if (root) void openFile(root, part.path, (text) => onError?.(text));
          }}>
            <InlineView parts={part.children} root={root} onError={onError} />
          </a>
        );
    }
  });
}

function BlockView({ block, root, onToggle, onError }: { block: MarkdownBlock; root: string | null; onToggle?: (i: number) => void; onError?: (t: string) => void }) {
  const inline = (text: string) => <InlineView parts={markdownInline(text, root)} root={root} onError={onError} />;
  switch (block.k) {
    case 'gap':
      return <div className="md-gap" />;
    case 'hr':
      return <hr className="md-hr" />;
    case 'code':
      return <pre className="md-code selectable"><code>{block.text}</code></pre>;
    case 'img': {
      const src = pictureUrl(block.path);
      return src ? <img className="md-img" src={src} alt={block.alt} /> : <p className="md-p">{block.alt}</p>;
    }
    case 'table':
      return (
        <table className="md-table">
          {block.head && <thead><tr>{block.head.map((c, i) => <th key={i}>{inline(c)}</th>)}</tr></thead>}
          <tbody>{block.rows.map((row, r) => <tr key={r}>{row.map((c, i) => <td key={i}>{inline(c)}</td>)}</tr>)}</tbody>
        </table>
      );
    case 'todo':
      return (
        <div className="md-todo" style={{ paddingLeft: block.depth * 16 }}>
          <button
            type="button"
            role="checkbox"
            aria-checked={block.done}
            aria-label={block.done ? 'Mark as not done' : 'Mark as done'}
            disabled={!onToggle}
            onClick={(e) => { stop(e); onToggle?.(block.index); }}
          />
          <span>{inline(block.text)}</span>
        </div>
      );
    case 'li':
      return (
        <div className="md-li" style={{ paddingLeft: block.depth * 16 }}>
          <span className="md-mark">{block.n ? `${block.n}.` : '•'}</span>
          <span>{inline(block.text)}</span>
        </div>
      );
    case 'h':
      return <div className={`md-h md-h${block.level <= 2 ? 'big' : 'small'}`} role="heading" aria-level={block.level}>{inline(block.text)}</div>;
    case 'quote':
      return <blockquote className="md-quote">{inline(block.text)}</blockquote>;
    case 'p':
      return <p className="md-p">{inline(block.text)}</p>;
  }
}

/** Parsed texts, so a chat shown again does not read its messages again. Blocks are never changed. */
const parsed = new Map<string, MarkdownBlock[]>();
const PARSED_KEPT = 600;

function blocksOf(md: string): MarkdownBlock[] {
  const known = parsed.get(md);
  if (known) return known;
  const blocks = markdownBlocks(md);
  if (parsed.size >= PARSED_KEPT) parsed.delete(parsed.keys().next().value as string);
  parsed.set(md, blocks);
  return blocks;
}

export function MarkdownView({ md, compact, doc, onToggle, root = null, onError }: MarkdownProps) {
  let blocks = blocksOf(md);
  if (compact) {
    blocks = compactBlocks(blocks)
      .slice(0, 3)
      .map((b) => (b.k === 'code' ? { k: 'p', text: `\`${b.text.split('\n')[0]}\`` } : b));
  }
  if (!blocks.length) return null;
  return (
    <div className={`md${doc ? ' md-doc' : ''}${compact ? ' md-compact' : ''}`}>
      {blocks.map((block, i) => <BlockView key={i} block={block} root={root} onToggle={onToggle} onError={onError} />)}
    </div>
  );
}
